// The frame dump of --framedump: per-frame BMPs and video memories into a folder.
// Interim: not built; the folder is announced as ignored.
#pragma once

// 1 when the dump is active.
int framedump_init(const char *folder);
