#pragma once
// Base of models bound to one JSON file: a `version` field written first,
// the file name per class, and the class's loader made on first use. Every
// load() reads the file again.
//
// A derived class D (class D : public ConfigModel<D>) provides
//   static const ConfigSchema<D>& schema();   // starting with version_field()
// and may provide
//   static QString default_path();             // else "tmp.json"
//   static std::optional<D> migrate(const Json&);
//   static void after_load(D&);               // e.g. values kept outside the file
//   static void before_save(const D&);
#include "core/config/config_loader.h"

#include <QMutex>
#include <QMutexLocker>

#include <memory>

template <typename Derived>
class ConfigModel {
public:
    std::optional<QString> version = QStringLiteral("1");

    // Adds the `version` key; derived schemas call it first.
    static void add_version_field(ConfigSchema<Derived>& schema)
    {
        schema.field("version", &ConfigModel::version);
    }

    static QString path()
    {
        QMutexLocker lock(&class_state().mutex);
        return class_state().path;
    }

    // Changes the file name; the next use makes a loader for the new file.
    static void set_path(const QString& new_path)
    {
        QMutexLocker lock(&class_state().mutex);
        class_state().path = new_path;
        class_state().loader.reset();
    }

    static std::shared_ptr<const ConfigLoader<Derived>> loader()
    {
        ClassState& s = class_state();
        QMutexLocker lock(&s.mutex);
        if (!s.loader) {
            typename ConfigLoader<Derived>::Migration migrate;
            if constexpr (requires(const Json& j) { Derived::migrate(j); }) {
                migrate = [](const Json& value) { return Derived::migrate(value); };
            }
            s.loader = std::make_shared<ConfigLoader<Derived>>(s.path, std::move(migrate));
        }
        return s.loader;
    }

    // A new instance read from the file.
    static Derived load()
    {
        Derived model = loader()->load();
        run_after_load(model);
        return model;
    }

    void save(int indent = 2, bool exclude_none = true) const
    {
        const Derived& self = static_cast<const Derived&>(*this);
        if constexpr (requires { Derived::before_save(self); }) {
            Derived::before_save(self);
        }
        loader()->save(self, indent, exclude_none);
    }

protected:
    static void run_after_load(Derived& model)
    {
        if constexpr (requires { Derived::after_load(model); }) {
            Derived::after_load(model);
        }
    }

private:
    struct ClassState {
        QMutex mutex;
        QString path = initial_path();
        std::shared_ptr<const ConfigLoader<Derived>> loader;
    };

    static QString initial_path()
    {
        if constexpr (requires { Derived::default_path(); }) {
            return Derived::default_path();
        }
        return QStringLiteral("tmp.json");
    }

    static ClassState& class_state()
    {
        static ClassState state;
        return state;
    }
};
