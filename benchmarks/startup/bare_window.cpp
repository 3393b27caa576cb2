// The yardstick of the start-up benchmark: a bare Qt Widgets window with a
// label, nothing else. Prints the same line as the client (with
// ZENTROVA_REPORT_FIRST_PAINT=1) when it first paints; benchmarks/startup/measure
// starts both and compares. With --share-opengl-contexts it sets the one
// application attribute the client must set before its application exists,
// which makes Qt create a shared OpenGL context at start (under Xvfb that
// loads Mesa's software renderer): the measurement shows that cost apart.
#include <QApplication>
#include <QLabel>
#include <QPaintEvent>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <cstring>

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
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--share-opengl-contexts") == 0) {
            QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        }
    }
    QApplication application(argc, argv);
    BareWindow window;
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("Sign in")));
    window.resize(420, 560);
    window.show();
    return QApplication::exec();
}
