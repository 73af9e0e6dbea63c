#include <cstdio>
int main() { std::puts("trelvan-cli: not built yet"); return 1; }
