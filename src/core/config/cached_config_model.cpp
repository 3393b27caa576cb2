/*
 * One recursive mutex for every cached model's cache; the thread holding it may lock it again.
 */
#include "core/config/cached_config_model.h"

QRecursiveMutex& cached_config_lock()
{
    static QRecursiveMutex lock;
    return lock;
}
