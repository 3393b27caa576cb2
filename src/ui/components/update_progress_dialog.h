#pragma once
// The compact branded card shown while an update downloads and is verified:
// logo, title, product name with the new version, a status line, a thin
// progress bar with its percentage, and a cancel button unless the update is
// mandatory. Application-modal but not blocking: the caller keeps working on
// the GUI thread and asks wasCanceled() between chunks.
#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

class UpdateProgressDialog : public QDialog
{
public:
    struct Options
    {
        QString version;
        QString title;
        QString initial_status;
        QString cancel_text;
        bool mandatory = false;
    };

    explicit UpdateProgressDialog(const Options& options, QWidget* parent = nullptr);

    // `percent` is truncated to a whole number and clamped to 0..100.
    void set_progress(double percent, const QString& status);
    // Download done: bar full, cancel disabled.
    void set_verifying(const QString& status);
    bool wasCanceled() const { return canceled_; }
    // The program's own close once the download ended or failed; unlike a
    // cancel request it also hides a mandatory dialog.
    void finish();

    // Every rejection (Escape, a close request, reject()) is a cancel
    // request, which a mandatory dialog refuses.
    void reject() override;

    QLabel* statusLabel() const { return status_; }
    QLabel* percentLabel() const { return percent_; }
    QProgressBar* progressBar() const { return bar_; }
    QPushButton* cancelButton() const { return cancel_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build(const Options& options);
    void center_on_screen();

    bool mandatory_ = false;
    bool canceled_ = false;
    QLabel* status_ = nullptr;
    QLabel* percent_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QPushButton* cancel_ = nullptr;
};
