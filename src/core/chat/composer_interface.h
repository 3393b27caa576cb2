#pragma once
// What the conversation engine uses of the message composer.
#include <QString>
#include <QStringList>

class ComposerInterface {
public:
    virtual ~ComposerInterface() = default;

    virtual QString plain_text() const = 0;
    virtual void set_text(const QString& text) = 0; // also moves the cursor to the end
    virtual void clear_text() = 0;
    // The mode combo's value: trimmed, lower-cased; "cheap" unless it is one
    // of "auto", "free", "cheap", "full".
    virtual QString selected_llm_mode() const = 0;
    // Attached images as base64 PNG texts, in order.
    virtual QStringList get_images_base64() const = 0;
    virtual void clear_images() = 0;
    // Gives the images of a send that failed back to the composer, ahead of
    // any attached since, which all stay; answers how many of the images
    // given back did not fit.
    virtual int restore_images(const QStringList& images_base64) = 0;
};
