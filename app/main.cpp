#include <cstdio>

// The menu-bar application is not wired yet; the core library is what exists so far.
int main()
{
    std::puts("Nimbra: the clip history core is built; the desktop application is not wired yet.");
    return 0;
}
