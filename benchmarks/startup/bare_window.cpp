// The yardstick of the start-up benchmark: a bare Qt Widgets window with a
// label, nothing else. Prints the same line as the client (with
// ZENTROVA_REPORT_FIRST_PAINT=1) when it first paints; benchmarks/startup/measure
// starts both and compares.
#include <QApplication>
#include <QLabel>
#include <QPaintEvent>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

namespace {

class BareWindow : public QWidget {
protected:
    void paintEvent(QPaintEvent* event) override
    {
        QWidget::paintEvent(event);
        if (!reported_) {
            reported_ = true;
            std::fputs("zentrova: first window painted\n", stdout);
            std::fflush(stdout);
        }
    }

private:
    bool reported_ = false;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    BareWindow window;
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("Sign in")));
    window.resize(420, 560);
    window.show();
    return QApplication::exec();
}
