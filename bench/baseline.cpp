// The least a Qt Widgets program can do to show what Vindóka shows first: a
// frameless 790 x 308 window with two sunken panels holding a number each,
// at the same places and in the same font. Start-up figures of the real
// program are compared with this one's.

#include <QApplication>
#include <QLabel>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);

    QWidget window(nullptr, Qt::FramelessWindowHint);
    window.setFixedSize(790, 308);
    QPalette maroon = window.palette();
    maroon.setColor(QPalette::Window, QColor(128, 0, 0));
    window.setPalette(maroon);
    window.setAutoFillBackground(true);

    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(32);
    font.setBold(true);
    const QPalette panelColours = QApplication::palette();
    const struct { int x; const char *text; } panels[] = {{408, "7"}, {536, "3"}};
    for (const auto &p : panels) {
        auto *label = new QLabel(QString::fromLatin1(p.text), &window);
        label->setGeometry(p.x, 16, 73, 57);
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        label->setLineWidth(2);
        label->setAlignment(Qt::AlignCenter);
        label->setFont(font);
        QPalette light = panelColours;
        light.setColor(QPalette::Window, panelColours.color(QPalette::Button));
        label->setPalette(light);
        label->setAutoFillBackground(true);
    }

    window.show();
    return QApplication::exec();
}
