#pragma once
// Runs detection and conversion over the numbered sets of reference files and reports
// every mismatch through a host, so the window and the terminal share one run.

#include <string>

class TSelfTestHost {
public:
    virtual ~TSelfTestHost() = default;
    // Error icon with Yes and No; true for Yes (go on testing).
    virtual bool AskYesNo(const std::u16string& caption, const std::u16string& text) = 0;
    virtual void Inform(const std::u16string& caption, const std::u16string& text) = 0;
    virtual void Warn(const std::u16string& caption, const std::u16string& text) = 0;
    virtual void SetProgressMaximum(int maximum) = 0;
    virtual void SetProgressPosition(int position) = 0;
    virtual void ProcessPendingEvents() = 0;
    // True once the run should end without its summary, e.g. because its window closed;
    // asked before every test.
    virtual bool StopRequested() { return false; }
};

// testTextsDir ends in '/'. The texts are the window's (FormTexts). Errors of the file stream
// pass through to the caller.
void RunSelfTest(bool WarnIfNoData, const std::u16string& testTextsDir, TSelfTestHost& host);
