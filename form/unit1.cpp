#include "form/unit1.h"

#include "form/narrator.h"
#include "platform/clickfilter.h"
#include "platform/dialogs.h"
#include "platform/keygate.h"
#include "platform/modallayer.h"
#include "platform/radioring.h"
#include "platform/soundplayer.h"
#include "platform/startup.h"
#include "platform/strtoint.h"
#include "platform/systembeep.h"
#include "platform/windowshape.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QImageReader>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPainter>
#include <QStyleOption>
#include <QResource>
#include <QWindow>

#include <cstring>

TForm1 *Form1 = nullptr;

// Each exercise as it is shown (QT_LOGGING_RULES="vindoka.practice.debug=true"):
// where no screen reader can read the window (a program driven under Wine),
// a test reads it from there.
Q_LOGGING_CATEGORY(lcPractice, "vindoka.practice", QtInfoMsg)

namespace {

// The client area leaves out a sunken border (two pixels a side), so a region
// of the client's size cuts off the right and bottom border strips of such a
// control. Raised bevels are drawn inside the client area.
QSize clientSize(const QWidget *control)
{
    constexpr int sunkenBorder = 2;
    bool sunken = false;
    if (auto *edit = qobject_cast<const QLineEdit *>(control))
        sunken = edit->hasFrame();
    else if (auto *frame = qobject_cast<const QFrame *>(control))
        sunken = frame->frameShadow() == QFrame::Sunken && frame->frameShape() != QFrame::NoFrame;
    return sunken ? control->size() - QSize(2 * sunkenBorder, 2 * sunkenBorder) : control->size();
}

// Only the checked radio button is a tab stop; the arrow keys move between
// the buttons of the panel. A click on another one checks it and leaves the
// keyboard where it was: the keyboard goes to the answer box anyway, and a
// screen reader then says the new table and exercise once, where the
// keyboard stays (Orca 48 drops a focus that goes to the radio and back
// within one turn, and says nothing).
void keepTabStopOnChecked(QAbstractButton *radio)
{
    radio->setFocusPolicy(radio->isChecked() ? Qt::StrongFocus : Qt::NoFocus);
}

// Rounds a control's corners on a 20 x 20 ellipse.
void Lekerekit(QWidget *control)
{
    const QRect client(QPoint(0, 0), clientSize(control));
    setWindowRegion(control, roundRectRegion(client, 20, 20));
}

// The resources have no file suffix. Read by their known format, without
// sniffing the contents, a picture loads at most the one image plugin that
// format needs, not every installed one (SVG, JPEG, GIF...) at start-up.
QImage readImage(const QString &resource, const char *format)
{
    QImageReader reader(resource, format);
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

// A picture built in as raw R G B A bytes (premultiplied), of the given size:
// nothing to decode, and no image plugin to load for it.
QImage builtInImage(const QString &resource, QSize size)
{
    const QResource raw(resource);
    QImage image(size, QImage::Format_RGBA8888_Premultiplied);
    if (raw.size() != image.sizeInBytes() || raw.compressionAlgorithm() != QResource::NoCompression)
        return {};
    std::memcpy(image.bits(), raw.data(), size_t(raw.size()));
    return image;
}

} // namespace

TForm1::TForm1(QWidget *parent)
    : QWidget(parent, Qt::FramelessWindowHint)
    , random(std::make_unique<RandomGenerator>())
{
    Form1 = this;
    // The window paints its own rounded ground on a see-through surface:
    // where the desktop composites (Wayland, X11 with a compositor) the cut
    // corners then show what lies behind, even where the window's shape is
    // not honoured. Must be set before the native window exists.
    setAttribute(Qt::WA_TranslucentBackground);
    // First, so that the sound thread connects to the sound server while the
    // window is being built: the greeting then starts without that delay.
    sound = new SoundPlayer(this);
    // Before any part exists: on some platforms the native window is made
    // now, with the font look-up beside it (platform/startup_<name>.cpp).
    prepareNativeWindow(this);
    Q_INIT_RESOURCE(vindoka);
    setupUi(this);
    setFixedSize(size());
    setWindowIcon(QIcon(QPixmap::fromImage(builtInImage(QStringLiteral(":/kepek/ikon"), QSize(32, 32)))));
    loadPicture();
    centreOnScreen(this);

    passiveClicks = new ClickFilter(this);
    goodbye.setSingleShot(true);
    // A precise timer never fires before its time: the pause is a lower bound.
    goodbye.setTimerType(Qt::PreciseTimer);
    connect(&goodbye, &QTimer::timeout, this, &TForm1::goodbyePauseOver);
    // What a screen reader is told beyond the controls' names follows what
    // the window signals.
    narrator = new Narrator(this);
    bindEvents();
    BeallaitasClick(this);
}

TForm1::~TForm1()
{
    if (Form1 == this)
        Form1 = nullptr;
}

void TForm1::setRandomGenerator(std::unique_ptr<RandomGenerator> generator)
{
    random = std::move(generator);
}

// The event table: which handler answers which event.
void TForm1::bindEvents()
{
    // The table radios: the id of each is its table, "Véletlen" has its own.
    // Exclusive, as the radios of one panel are anyway.
    tableButtons = new QButtonGroup(this);
    int table = 1;
    for (QRadioButton *radio : {RB1, RB2, RB3, RB4, RB5, RB6, RB7, RB8, RB9, RB10})
        tableButtons->addButton(radio, table++);
    tableButtons->addButton(RB11, randomTableId);
    // A radio button counts as clicked only when it becomes checked,
    // whether by mouse, arrow keys or Space.
    connect(tableButtons, &QButtonGroup::buttonToggled, this,
            [this](QAbstractButton *radio, bool checked) {
                keepTabStopOnChecked(radio);
                if (checked) {
                    chosenTable = radio;
                    emit tableChosen(radio, choosingByArrow);
                    GeneralasClick(radio);
                }
            });
    for (QAbstractButton *radio : tableButtons->buttons())
        keepTabStopOnChecked(radio);
    chosenTable = tableButtons->checkedButton();
    // The arrows go 1 to 10, then "Véletlen", and round again.
    connect(new RadioRing({RB1, RB2, RB3, RB4, RB5, RB6, RB7, RB8, RB9, RB10, RB11}, this),
            &RadioRing::stepped, this, &TForm1::tableByArrow);
    // While a box or the goodbye pause has the window, nothing beneath is
    // pressed: the modal layer takes every click and key, and refuses every
    // press through the accessibility bus.
    const auto clicked = [this](QPushButton *button, void (TForm1::*handler)(QObject *)) {
        connect(button, &QPushButton::clicked, this, [this, button, handler] { (this->*handler)(button); });
    };
    // Reached by Tab, not by a click: clicked, each leaves the keyboard
    // where it was, in the answer box, as the radios do.
    for (QPushButton *button : {EllenGomb, KilepGomb, Nullazas, Osztas, NextGomb})
        button->setFocusPolicy(Qt::TabFocus);
    clicked(EllenGomb, &TForm1::EllenGombClick);
    clicked(KilepGomb, &TForm1::KilepGombClick);
    clicked(Nullazas, &TForm1::NullazasClick);
    clicked(Osztas, &TForm1::OsztasClick);
    clicked(NextGomb, &TForm1::NePiszkaljClick);

    // The window's own OnClick too: a click on the ground, or on a part
    // beneath that takes no click and hands it on.
    for (QWidget *passive : std::initializer_list<QWidget *>{
             this, RosszValasz, JoValasz, OsszKerdes, SzorzasJel, EnyenloLabel, Label1, Label2,
             Label3, Image1, Panel1, Hanyszor, Mennyi, Panel2})
        passiveClicks->watch(passive);
    connect(passiveClicks, &ClickFilter::clicked, this, &TForm1::NePiszkaljClick);
    // Every key passes the window's key gate first: it tells a held key's
    // repeats from presses for the handlers below and for the boxes.
    keyGate = KeyGate::of(this);
    // Boxes and the goodbye pause lie over the window on its modal layer.
    modalLayer = ModalLayer::of(this);
    // The window's own OnActivate and OnCloseQuery arrive through event and
    // closeEvent.
}

bool TForm1::behindABox() const
{
    return modalLayer && modalLayer->isUp();
}

void TForm1::loadPicture()
{
    // Drawn transparent: wherever the picture has the colour of its
    // bottom-left pixel, the window and the labels beneath show through.
    // At the designed size that picture is built in, ready to draw.
    const qreal ratio = devicePixelRatioF();
    const QSize size = Image1->size() * ratio;
    QImage picture;
    const QResource ready(QStringLiteral(":/kepek/atom-385x281"));
    const bool aligned = reinterpret_cast<quintptr>(ready.data()) % alignof(quint32) == 0;
    if (QSysInfo::ByteOrder == QSysInfo::LittleEndian && aligned && size == QSize(385, 281)
        && ready.size() == 385 * 281 * 4) {
        // The pixmap draws straight from the built-in bytes: no copy.
        picture = QImage(ready.data(), 385, 281, QImage::Format_ARGB32_Premultiplied);
    } else {
        picture = readImage(QStringLiteral(":/kepek/atom"), "bmp");
        if (picture.isNull())
            return;
        picture = picture.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                      .convertToFormat(QImage::Format_ARGB32);
        const QRgb transparent = picture.pixel(0, picture.height() - 1);
        for (int y = 0; y < picture.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
            for (int x = 0; x < picture.width(); ++x)
                if (line[x] == transparent)
                    line[x] = qRgba(0, 0, 0, 0);
        }
    }
    // Handed over, so that it is converted to the screen's format in place.
    QPixmap pixmap = QPixmap::fromImage(std::move(picture));
    pixmap.setDevicePixelRatio(ratio);
    Image1->setPixmap(pixmap);
}

// --- Start-up and passive areas -------------------------------------------

void TForm1::BeallaitasClick(QObject * /*Sender*/)
{
    for (QWidget *control : std::initializer_list<QWidget *>{
             this, Nullazas, KilepGomb, NextGomb, Osztas, EllenGomb, Annyi, Hanyszor, Mennyi,
             Panel1})
        Lekerekit(control);

    state.SzorzasMod = true;
    state.OsszDb = 0;
    state.JoDb = 0;
    state.RosszDb = 0;

    Szoveg(QStringLiteral("Hello"));
}

void TForm1::NePiszkaljClick(QObject * /*Sender*/)
{
    Szoveg(QStringLiteral("LeaveMeAlone"));
    Annyi->setFocus();
}

bool TForm1::event(QEvent *event)
{
    // Only the first activation makes an exercise; coming back from a message
    // box or another program does not.
    if (event->type() == QEvent::WindowActivate)
        firstActivation();
    return QWidget::event(event);
}

void TForm1::showEvent(QShowEvent *event)
{
    // The activation comes only after the window has been painted once, and
    // not at all where the desktop does not activate it. The first exposure
    // comes before any paint: the window opens with its exercise drawn.
    if (!activatedOnce && windowHandle())
        windowHandle()->installEventFilter(this);
    QWidget::showEvent(event);
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Expose && watched == windowHandle() && windowHandle()->isExposed()) {
        windowHandle()->removeEventFilter(this);
        firstActivation();
    }
    return QWidget::eventFilter(watched, event);
}

// The window's OnActivate: the first exercise, made once, on the first
// activation or just before the first paint, whichever comes first.
void TForm1::firstActivation()
{
    if (activatedOnce)
        return;
    activatedOnce = true;
    GeneralasClick(this);
}

void TForm1::paintEvent(QPaintEvent * /*event*/)
{
    // The maroon ground of the style sheet, inside the rounded outline only;
    // outside it the surface stays transparent.
    QPainter painter(this);
    painter.setClipRegion(mask().isEmpty() ? QRegion(rect()) : mask());
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

void TForm1::keyPressEvent(QKeyEvent *event)
{
    // Enter clicks the focused push button, or else the default button
    // EllenGomb. A held-down key repeats: only the first press counts.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (!keyGate->isRepeat(event)) {
            auto *focused = qobject_cast<QPushButton *>(focusWidget());
            (focused ? focused : EllenGomb)->click();
        }
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_F2) {
        if (!keyGate->isRepeat(event))
            tellScore();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// --- Exercises --------------------------------------------------------------

int TForm1::checkedTable() const
{
    const int table = tableButtons->checkedId();
    return table >= 1 && table <= 10 ? table : state.VeletlenSzam;
}

void TForm1::GeneralasClick(QObject * /*Sender*/)
{
    random->randomize();
    Szoveg(QStringLiteral("DragonBall"));

    if (state.SzorzasMod) {
        state.HanyszorErtek = random->random(11);
        state.VeletlenSzam = random->random(10) + 1;
        Hanyszor->setText(QString::number(state.HanyszorErtek));
        Mennyi->setText(QString::number(checkedTable()));
    } else {
        state.Eredmeny = random->random(11);
        state.VeletlenSzam = random->random(10) + 1;
        Mennyi->setText(QString::number(checkedTable()));
        const std::int32_t divisor = strToInt(Mennyi->text().toStdU16String()).value_or(1);
        state.HanyszorErtek = divisor * state.Eredmeny;
        Hanyszor->setText(QString::number(state.HanyszorErtek));
    }
    qCDebug(lcPractice, "exercise: %s %s %s", qUtf8Printable(Hanyszor->text()), state.SzorzasMod ? "*" : ":",
            qUtf8Printable(Mennyi->text()));
    emit exerciseShown();
    // Chosen with an arrow, the radio keeps the keyboard: it does not pass
    // through the answer box, or a screen reader would read both.
    if (!choosingByArrow)
        Annyi->setFocus();
    // Emptied after it has the keyboard: emptied before, a screen reader
    // takes the answer box for the focus already and does not read it.
    Annyi->clear();
}

void TForm1::OsztasClick(QObject * /*Sender*/)
{
    state.SzorzasMod = !state.SzorzasMod;
    if (state.SzorzasMod) {
        Osztas->setText(QStringLiteral("Átváltás osztásra  (:)"));
        SzorzasJel->setText(QStringLiteral("*"));
        SzorzasJel->move(SzorzasJel->x(), 16);
        SzorzasJel->setAccessibleName(QStringLiteral("szorozva"));
    } else {
        Osztas->setText(QStringLiteral("Átváltás szorzásra  (*)"));
        SzorzasJel->setText(QStringLiteral(":"));
        SzorzasJel->move(SzorzasJel->x(), 0);
        SzorzasJel->setAccessibleName(QStringLiteral("osztva"));
    }
    emit operationSwitched(state.SzorzasMod);
    GeneralasClick(this);
    Annyi->setFocus();
}

// --- Answer check and counters ----------------------------------------------

void TForm1::showCounter(QLabel *label, std::int32_t value)
{
    label->setText(QString::number(value));
    label->adjustSize();
}

void TForm1::showFeedback(const QString &text)
{
    NextGomb->setText(text);
    NextGomb->setAccessibleName(text);
}

void TForm1::EllenGombClick(QObject * /*Sender*/)
{
    state.TablaSzam = checkedTable();
    state.Eredmeny = state.SzorzasMod ? state.HanyszorErtek * state.TablaSzam
                                      : state.HanyszorErtek / state.TablaSzam;

    ++state.OsszDb;
    showCounter(OsszKerdes, state.OsszDb);
    emit countersShown();

    const auto answer = strToInt(Annyi->text().toStdU16String());
    if (!answer) {
        Szoveg(QStringLiteral("OiNutter"));
        // Text that is not a number is not scored: comparing it with the last
        // number that did convert would count letters as right or wrong.
        OpenBox *box = showMessage(Annyi, QStringLiteral("Számot kell írni, nem betűt!"));
        emit boxOpened(box);
        connect(box, &OpenBox::answered, this, [this] { keyboardToAnswer(); });
        return;
    }
    state.ValaszErtek = *answer;

    if (state.ValaszErtek == state.Eredmeny) {
        Szoveg(QStringLiteral("Perfect"));
        showFeedback(QStringLiteral("Jól válaszoltál !"));
        emit answerChecked(true);
        Annyi->clear();
        GeneralasClick(this);
        ++state.JoDb;
        showCounter(JoValasz, state.JoDb);
        emit countersShown();
    } else {
        Szoveg(QStringLiteral("Missed"));
        if (state.SzorzasMod)
            SystemBeep::beep();
        showFeedback(QStringLiteral("Rosszul válaszoltál !"));
        emit answerChecked(false);
        Annyi->setFocus();
        Annyi->setSelection(0, int(Annyi->text().size()));
        ++state.RosszDb;
        showCounter(RosszValasz, state.RosszDb);
        emit countersShown();
    }
}

void TForm1::NullazasClick(QObject * /*Sender*/)
{
    state.OsszDb = 0;
    state.JoDb = 0;
    state.RosszDb = 0;
    showCounter(JoValasz, state.JoDb);
    showCounter(RosszValasz, state.RosszDb);
    showCounter(OsszKerdes, state.OsszDb);
    emit countersShown();
    emit countersReset();
    GeneralasClick(this);
    Annyi->setFocus();
}

// F2: the counters, said without moving the keyboard.
void TForm1::tellScore()
{
    emit scoreAsked();
}

// An arrow on a table radio: the radio is checked and keeps the keyboard, as
// Qt's own arrows leave it.
void TForm1::tableByArrow(QAbstractButton *radio, bool forward)
{
    choosingByArrow = true;
    radio->click();
    choosingByArrow = false;
    radio->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

// --- Leaving ---------------------------------------------------------------
// The questions are open while the window's event loop runs on; each answer
// arrives as a signal and moves the way out on one step.

void TForm1::KilepGombClick(QObject * /*Sender*/)
{
    if (leavingState != Leaving::Practising)
        return;
    Szoveg(QStringLiteral("YoullRegretThat"));
    leavingState = Leaving::AskingExit;
    OpenBox *box = confirm(Annyi, QStringLiteral("Biztosan ki akarsz lépni ?"));
    emit boxOpened(box);
    connect(box, &OpenBox::answered, this, &TForm1::exitQuestionAnswered);
}

// Only an explicit "&Igen" goes on: it asks to close the window, which asks
// the close question at once, in place of this one.
void TForm1::exitQuestionAnswered(BoxResult result)
{
    if (result == BoxResult::Yes) {
        Szoveg(QStringLiteral("Revenge"));
        // Never allowed at once from here: it asks the close question.
        closeRequested(KilepGomb);
    } else {
        leavingState = Leaving::Practising;
        keyboardToAnswer();
    }
}

// After a box the answer box has the keyboard as a dialog window would have
// left it: its whole text selected, so that the next digit replaces it.
void TForm1::keyboardToAnswer()
{
    Annyi->setFocus(Qt::OtherFocusReason);
    Annyi->selectAll();
}

void TForm1::closeEvent(QCloseEvent *event)
{
    event->setAccepted(closeRequested(this));
}

// Both ways of leaving ask here: the exit button's "&Igen" (Sender KilepGomb)
// and the window system's request (through closeEvent). True when the
// window may close now.
bool TForm1::closeRequested(QObject *Sender)
{
    bool canClose = true;
    FormCloseQuery(Sender, canClose);
    return canClose;
}

// Every close request passes here. The window closes only once the close
// question has been answered and the goodbye pause is over; until then each
// request is refused, and the first one asks the question.
void TForm1::FormCloseQuery(QObject *Sender, bool &CanClose)
{
    if (leavingState == Leaving::Closing)
        return;
    CanClose = false;
    // The exit question answered "&Igen": its box is still handing over the
    // keyboard, and the close question takes it.
    const bool afterExitQuestion = leavingState == Leaving::AskingExit && Sender == KilepGomb;
    // A box already open (a question, or the message about letters) or the
    // pause: the request is refused and nothing else happens.
    if (!afterExitQuestion && (leavingState != Leaving::Practising || behindABox()))
        return;
    leavingState = Leaving::AskingClose;
    OpenBox *box = confirm(Annyi, QStringLiteral("Egészen biztos vagy benne, hogy kilépsz ?"));
    emit boxOpened(box);
    connect(box, &OpenBox::answered, this, &TForm1::closeQuestionAnswered);
}

// Only an explicit "&Nem" keeps the program.
void TForm1::closeQuestionAnswered(BoxResult result)
{
    if (result == BoxResult::No) {
        leavingState = Leaving::Practising;
        keyboardToAnswer();
        return;
    }
    Szoveg(QStringLiteral("ByeBye"));
    // The goodbye cue gets time to finish. The window keeps painting (the
    // answered box must not stay drawn on it) but takes no more input.
    leavingState = Leaving::Pausing;
    emit leavingNow();
    modalLayer->beginPause();
    goodbye.start(goodbyePause);
}

void TForm1::goodbyePauseOver()
{
    leavingState = Leaving::Closing;
    close();
}

// --- Sound -----------------------------------------------------------------

void TForm1::Szoveg(const QString &Name)
{
    emit cueRequested(Name);
    // Clips are stored under upper-case names; the lookup ignores case.
    const QResource clip(QStringLiteral(":/hangok/") + Name.toUpper());
    if (!clip.isValid() || clip.compressionAlgorithm() != QResource::NoCompression) {
        showMessage(this, QStringLiteral("Resource %1 not found").arg(Name));
        return;
    }
    sound->play(QByteArrayView(reinterpret_cast<const char *>(clip.data()), clip.size()));
}
