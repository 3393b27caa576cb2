#pragma once
// A file-bound model with one shared in-memory instance per class: every
// load() hands out the same object, which callers change in place and save.
#include "core/config/config_model.h"

#include <QRecursiveMutex>

#include <memory>

// Guards the caches of every cached model class together.
QRecursiveMutex& cached_config_lock();

template <typename Derived>
class CachedConfigModel : public ConfigModel<Derived>, public std::enable_shared_from_this<Derived> {
public:
    // The cached instance, reading the file on first use.
    static std::shared_ptr<Derived> load()
    {
        QMutexLocker lock(&cached_config_lock());
        if (!cache()) {
            cache() = read_fresh();
        }
        return cache();
    }

    // Reads the file again and replaces the cached instance.
    static std::shared_ptr<Derived> reload()
    {
        QMutexLocker lock(&cached_config_lock());
        cache() = read_fresh();
        return cache();
    }

    static void set_path(const QString& new_path)
    {
        QMutexLocker lock(&cached_config_lock());
        cache().reset();
        ConfigModel<Derived>::set_path(new_path);
    }

    // Writes this instance, then makes it the cached one (an instance not
    // obtained from load() is cached as a copy).
    void save(int indent = 2, bool exclude_none = true) const
    {
        ConfigModel<Derived>::save(indent, exclude_none);
        QMutexLocker lock(&cached_config_lock());
        if (std::shared_ptr<const Derived> self = this->weak_from_this().lock()) {
            cache() = std::const_pointer_cast<Derived>(self);
        } else {
            cache() = std::make_shared<Derived>(static_cast<const Derived&>(*this));
        }
    }

    // Drops the cached instance without reading; the next load() reads.
    static void clear_cache()
    {
        QMutexLocker lock(&cached_config_lock());
        cache().reset();
    }

private:
    static std::shared_ptr<Derived> read_fresh()
    {
        auto model = std::make_shared<Derived>(ConfigModel<Derived>::loader()->load());
        ConfigModel<Derived>::run_after_load(*model);
        return model;
    }

    static std::shared_ptr<Derived>& cache()
    {
        static std::shared_ptr<Derived> instance;
        return instance;
    }
};
