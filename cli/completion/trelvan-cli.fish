# fish completion for trelvan-cli. Options and encoding names are asked of the program
# itself, so they are always those of the version installed.

set -l commands convert detect list selftest

function __trelvan_cli_command
    for word in (commandline -opc)[2..-1]
        if contains -- $word convert detect list selftest
            echo $word
            return
        end
    end
end

function __trelvan_cli_options
    set -l cmd (__trelvan_cli_command)
    trelvan-cli $cmd --help 2>/dev/null | string match -r '^  -\S*' | string trim |
        string split , | string replace -r '[\[=].*' ''
end

function __trelvan_cli_names
    # Names with a space are left out: each encoding has one without.
    trelvan-cli list --names 2>/dev/null | string split -f1 \t | string match -v '* *' | string lower
end

complete -c trelvan-cli -f
complete -c trelvan-cli -n "not __fish_seen_subcommand_from $commands" -a "$commands"
complete -c trelvan-cli -n "not __fish_seen_subcommand_from $commands" -l help -l version
complete -c trelvan-cli -n "__fish_seen_subcommand_from convert" -s f -s t -x -a '(__trelvan_cli_names)'
complete -c trelvan-cli -n "__fish_seen_subcommand_from convert" -l eol -x -a 'lf crlf cr'
complete -c trelvan-cli -n "__fish_seen_subcommand_from convert" -s o -l output -r -F
complete -c trelvan-cli -n "__fish_seen_subcommand_from $commands; and string match -q -- '-*' (commandline -ct)" -a '(__trelvan_cli_options)'
complete -c trelvan-cli -n "__fish_seen_subcommand_from convert detect" -F
complete -c trelvan-cli -n "__fish_seen_subcommand_from selftest" -a '(__fish_complete_directories)'
