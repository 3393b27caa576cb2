#pragma once
// Decoding of a shell's output bytes, which may come from any console tool:
// the first of UTF-8 (byte-order mark dropped), Windows-1251, CP866 and
// Latin-1 that decodes every byte. Small fixed tables keep the result the
// same on every platform, whatever codecs the local ICU carries.
#include <QByteArray>
#include <QString>

QString decode_shell_output(const QByteArray& raw);

// The length of the longest prefix of `bytes` that does not end inside a
// UTF-8 sequence, so a live piece of output is never decoded half a
// character short.
qsizetype utf8_complete_prefix_length(const QByteArray& bytes);
