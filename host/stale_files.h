// The temporary files that replaces killed part-way left beside the files the host writes.
#pragma once

// At start, before anything is written: removes the temporary files of ended processes
// ("<name>.tmp.<pid>.<n>", see platform/atomic_file.h) beside the settings file
// (config_path, or "config.ini" in the working folder: only that file's), beside
// "last_run_report.json", "rom.cfg" and "keybinds.ini" (only theirs), and every such
// file in the save and quick-save folders. Only in those folders: a link is never
// followed to the folder of its target (a file there is not the program's to remove,
// whatever its name). A running copy's files stay. Prints "[files] removed %d temporary
// file(s) of ended processes in %s" for a folder where it removed any.
void host_remove_stale_temp_files(const char *config_path);
