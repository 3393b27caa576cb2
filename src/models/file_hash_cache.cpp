/*
 * Gives FileHashEntry's schema: the keys hash, size and mtime map to its three fields, built once,
 * on the first call, and shared afterwards.
 */
#include "models/file_hash_cache.h"

const ConfigSchema<FileHashEntry>& FileHashEntry::schema()
{
    static const ConfigSchema<FileHashEntry> s = ConfigSchema<FileHashEntry>()
                                                     .field("hash", &FileHashEntry::hash)
                                                     .field("size", &FileHashEntry::size)
                                                     .field("mtime", &FileHashEntry::mtime);
    return s;
}
