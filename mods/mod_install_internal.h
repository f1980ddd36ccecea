// The seams of the installation, so that tests can make one step fail or stop the process
// at any step.
#pragma once

// The rename the installation publishes and swaps packages with. It has renameat2's
// contract: 0 on success, else -1 and errno. The installation calls it with
// RENAME_NOREPLACE (never replaces anything at the destination) or RENAME_EXCHANGE (swaps
// the two names in one step).
typedef int (*ModInstallRenameFn)(const char *from, const char *to, unsigned flags);

extern ModInstallRenameFn g_mod_install_rename; /* owner mods/mod_install.cpp */
int mod_install_rename_real(const char *from, const char *to, unsigned flags);

// The steps of an installation, each reported once it is done.
enum ModInstallStep {
  MOD_INSTALL_LOCKED,       /* the mods folder is held against other installations */
  MOD_INSTALL_STAGING_MADE, /* the staging folder exists, empty */
  MOD_INSTALL_EXTRACTED,    /* the archive is in it */
  MOD_INSTALL_CHECKED,      /* its manifest is read and its version names a folder */
  MOD_INSTALL_PARENT_MADE,  /* packages/<id> exists */
  MOD_INSTALL_OLD_ASIDE,    /* without an exchange: the installed copy renamed out of packages/ */
  MOD_INSTALL_IN_PLACE,     /* the new copy is packages/<id>/<version> */
  MOD_INSTALL_OLD_REMOVED,  /* the replaced copy is gone */
};
typedef void (*ModInstallStepFn)(ModInstallStep step);
extern ModInstallStepFn g_mod_install_step; /* null: nothing is told; owner mods/mod_install.cpp */
