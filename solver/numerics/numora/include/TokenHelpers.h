// Small token readers over a text buffer and a comment-skipping line reader
// for hand-written input files.
#pragma once

#include <cstdio>

// Value of the next blank-separated token of `text` at or after `pos`; a
// leading "{" reads as the digit 0. `*out_pos` receives the position after
// the token. With no token left it prints "get_integer error! No input
// read.\n", returns 0 and sets `*out_pos` to `pos`.
int get_integer(char* text, int pos, int* out_pos);
// The same for a floating-point token ("get_double error! ...").
double get_double(char* text, int pos, int* out_pos);
// Fills dst (256 chars) with the next line of `file` that does not begin
// with ";", without its line end; lines longer than 255 characters come
// back in pieces. dst is empty at the end of the file.
void get_string(FILE* file, char* dst);
// Sets `length` bytes of `buffer` to zero when length is positive.
void string_initial(char* buffer, int length);
