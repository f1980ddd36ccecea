// Image files before the decoder reads them. The decoder (stb_image) takes a JPEG's
// Huffman tables without adding up their code counts: a table that lists more than 256
// codes is written past the decoder's table of 256, in its header reading and in its
// decode alike. Every image of outside origin goes through this check first.
#pragma once
#include <cstdio>

// False when the file, from where it stands, is a JPEG (FF D8) one of whose Huffman
// tables (a DHT segment, anywhere up to the end-of-image marker) lists more than 256
// codes; true for every other file. The file is left where it stood.
bool image_jpeg_tables_fit(FILE *f);
