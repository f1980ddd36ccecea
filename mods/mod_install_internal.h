// The rename the installation publishes and swaps packages with, so that tests can make one
// step fail. It has renameat2's contract with RENAME_NOREPLACE: 0 on success, else -1 and
// errno, and it never replaces anything at the destination.
#pragma once

typedef int (*ModInstallRenameFn)(const char *from, const char *to);

extern ModInstallRenameFn g_mod_install_rename; /* owner mods/mod_install.cpp */
int mod_install_rename_real(const char *from, const char *to);
