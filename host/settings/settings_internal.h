// What the files of the settings folder share beyond settings.h: the state of the read in
// progress that the table's codecs consult (host/settings/config_keys.cpp owns it, the
// reader in host/settings/config_read.cpp sets it).
#pragma once
#include "host/settings/settings.h"

struct TextSaid;

// Where the line being read stands, for the codecs' messages about its value: the file,
// its line (0: a value handed over by other means, said without a place) and the file's
// count of messages. A quiet read (config_read_settings_into) says nothing and changes no
// flag of the run (sources given, the dead zone's migration).
struct ConfigReadPlace {
  const char *path;
  int line;
  TextSaid *said;
  bool quiet;
};
extern ConfigReadPlace g_config_read_place; /* owner: host/settings/config_keys.cpp */
// The table's defaults, through the rows' own codecs, into s (quietly).
void config_keys_apply_defaults(HostSettings *s);
// Forgets the run's flags of the table (sources given, the dead zone's migration, the
// numbers outside their range said).
void config_keys_forget(void);
// The dead zone's migration flag, as a read of the overlay restores it.
void config_set_deadzone_moved(bool moved);
