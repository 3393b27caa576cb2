#pragma once
// Font checks that go by what a face draws, not by what its metadata says.
#include <QFont>

// Whether every printable ASCII character of `font` advances by one width, as
// columns of terminal output and source text need. Fontconfig's spacing flag
// is no guide: some fixed-width faces (Noto Sans Mono) do not carry it.
bool draws_at_one_width(const QFont& font);
