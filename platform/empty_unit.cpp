// Stands in for a subsystem library that has no sources yet.
void morvek_empty_unit_placeholder() {}
