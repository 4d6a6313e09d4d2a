// Drives the real window on generated models with 10,000, 200,000 and 1,000,000 groups and
// prints, each beside its target: how long a load takes from the chooser closing to the
// script being painted, how long keystrokes and a resize take on each script, how long a
// save takes against writing and syncing the same bytes, whether the saved bytes are
// exactly the script (also after an edit), the same for a script of the size real models
// give and for a group name of a megabyte, and the peak memory of a fresh window that
// loads and saves the largest script. Exits 1 when a result is wrong (bytes, a dialog that
// never came); slowness only prints MISS. Runs on Qt's offscreen platform unless
// QT_QPA_PLATFORM says otherwise.

#include "modal_answer.h"
#include "offscreen_main.h"
#include "window_files.h"

#include "Unit1.h"
#include "script_editor_document.h"

#include "model_generator.h"

#include "editor_text.h"
#include "load_model.h"
#include "save_script.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kRuns = 3;
constexpr int kPressesPerPosition = 9;
constexpr double kTarget10kSeconds = 0.1;
constexpr double kTarget200kSeconds = 2.0;
constexpr double kTarget1mSeconds = 8.0;
constexpr double kKeystrokeTargetMs = 20.0;
constexpr int kSaveRuns = 5;
// A save within this many times writing and syncing the same bytes; past
// kSaveFloorUpToGroups groups, within kLargeSaveTargetMs.
constexpr double kSaveTargetTimesFloor = 10.0;
constexpr std::uint64_t kSaveFloorUpToGroups = 200'000;
constexpr double kLargeSaveTargetMs = 3000.0;
// Groups of a model whose script is about 300 KB, the size real models give.
constexpr std::uint64_t kRealSizedGroups = 8'000;
constexpr double kPeakTargetTimesScript = 20.0;
// One group whose name is a megabyte without a space: Qt cannot wrap it at a word.
constexpr std::size_t kLongNameBytes = 1'000'000;
constexpr double kLongNameTargetSeconds = 2.0;
constexpr double kLongNameKeystrokeTargetMs = 500.0;

QElapsedTimer gClock;
bool gWrong = false;  // a result is wrong, as opposed to merely slow

qint64 Now()
{
    return gClock.nsecsElapsed();
}

double Ms(qint64 from, qint64 to)
{
    return static_cast<double>(to - from) / 1e6;
}

void Wrong(const std::string& what)
{
    std::printf("  ERROR: %s\n", what.c_str());
    std::fflush(stdout);
    gWrong = true;
}

const char* Verdict(bool met)
{
    return met ? "PASS" : "MISS";
}

struct Samples {
    std::vector<double> values;

    void Add(double v) { values.push_back(v); }
    bool Empty() const { return values.empty(); }
    double Best() const { return *std::min_element(values.begin(), values.end()); }
    double Max() const { return *std::max_element(values.begin(), values.end()); }
    double Median() const
    {
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        const std::size_t n = sorted.size();
        return n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    }
};

// ---- models --------------------------------------------------------------------------

// The script as the core builds it for the editor, without any widget in between.
std::string ScriptFromCore(const std::string& modelPath, bool bumpMap)
{
    std::string text;
    kro::EditorTextString editor(text);
    std::string dir;
    kro::LoadModel(
        modelPath, [bumpMap] { return bumpMap; }, editor, dir);
    return text;
}

// The same script written out from what the generator put in the file, so the core's
// text is itself checked against something it did not produce.
std::string ScriptFromGenerator(const std::string& fileName, std::uint64_t groups, bool bumpMap)
{
    std::string text = "objload \"" + fileName + "\"\r\n\r\n";
    for (std::uint64_t i = 0; i < groups; ++i) {
        const std::string name = kro::bench::GroupName(i);
        text.append("objskin ").append(name).append(" \"texture.jpg\"\r\n");
        if (bumpMap) {
            text.append("objbumpmap ").append(name).append(" \"normals.jpg\"\r\n");
        }
    }
    text.append("\r\nmdlscale 100\r\n");
    return text;
}

std::string FirstDifference(const std::string& got, const std::string& expected)
{
    const auto [g, e] = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end());
    const auto at = static_cast<std::size_t>(g - got.begin());
    const std::size_t from = at < 20 ? 0 : at - 20;
    return "sizes " + std::to_string(got.size()) + " vs " + std::to_string(expected.size()) +
           ", first difference at byte " + std::to_string(at) + ": got \"" + got.substr(from, 40) +
           "\", expected \"" + expected.substr(from, 40) + "\"";
}

// The byte offset in an ASCII script of the editor position `position`: every CR LF is one
// character in the editor, every other byte one too.
std::size_t ByteOffsetOfPosition(const std::string& text, qsizetype position)
{
    std::size_t i = 0;
    for (qsizetype p = 0; p < position && i < text.size(); ++p) {
        i += (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
    }
    return i;
}

// ---- driving the window --------------------------------------------------------------

// What the user waits for after an action: posted work, the editor's paint, and what that
// paint posts in turn.
void Settle(TForm1& form)
{
    QCoreApplication::processEvents();
    form.Memo1->viewport()->repaint();
    QCoreApplication::processEvents();
}

struct WindowLoad {
    double clickToChooserMs = 0;  // includes clearing the previous script
    double closedToShownMs = 0;
};

WindowLoad LoadThroughWindow(TForm1& form, const QString& modelPath, bool bumpMap)
{
    form.CheckBox1->setChecked(bumpMap);
    qint64 answeredAt = -1;
    qint64 closedAt = -1;
    const PendingAnswer choice = AnswerNextModal<QFileDialog>([&](QFileDialog* chooser) {
        answeredAt = Now();
        ChooseWithoutCheck(chooser, modelPath);
        closedAt = Now();  // closed, and the load not begun: it runs once this answer returns
    });
    const qint64 clickedAt = Now();
    form.Button1->click();
    Settle(form);
    const qint64 shownAt = Now();
    if (closedAt < 0) {
        Wrong("the chooser was never answered");
        return {};
    }
    if (form.Memo1->document()->isEmpty()) {
        Wrong("the editor is empty after the load");
    }
    return {Ms(clickedAt, answeredAt), Ms(closedAt, shownAt)};
}

void PlaceCursor(TForm1& form, qsizetype position)
{
    QTextCursor cursor(form.Memo1->document());
    cursor.setPosition(static_cast<int>(position));
    form.Memo1->setTextCursor(cursor);
    Settle(form);
}

template <typename Key>
double TimedKey(TForm1& form, Key key)
{
    const qint64 start = Now();
    QTest::keyClick(form.Memo1, key);
    Settle(form);
    return Ms(start, Now());
}

// Notes when a message box is shown, before the box's own event loop runs.
class BoxShownStamp : public QObject {
public:
    qint64 shownAt = -1;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && shownAt < 0 && qobject_cast<QMessageBox*>(watched)) {
            shownAt = Now();
        }
        return false;
    }
};

struct WindowSave {
    double toBoxShownMs = 0;
    double toBoxAnsweredMs = 0;
};

WindowSave SaveThroughWindow(TForm1& form)
{
    BoxShownStamp stamp;
    qApp->installEventFilter(&stamp);
    qint64 answeredAt = -1;
    QString boxText;
    const PendingAnswer reply = AnswerNextModal<QMessageBox>([&](QMessageBox* box) {
        answeredAt = Now();
        boxText = box->text();
        QAbstractButton* ok = box->button(QMessageBox::Ok);
        if (boxText.startsWith(QStringLiteral("Saved to ")) && ok != nullptr) {
            ok->click();
            return;
        }
        // A failure report: go on rather than close it, which would end the program.
        for (QAbstractButton* button : box->buttons()) {
            if (box->buttonRole(button) == QMessageBox::AcceptRole) {
                button->click();
                return;
            }
        }
        box->close();
    });
    const qint64 clickedAt = Now();
    form.Button2->click();
    qApp->removeEventFilter(&stamp);
    if (answeredAt < 0 || stamp.shownAt < 0) {
        Wrong("the save showed no message box");
        return {};
    }
    if (!boxText.startsWith(QStringLiteral("Saved to "))) {
        Wrong("the save did not confirm: " + boxText.toStdString());
    }
    return {Ms(clickedAt, stamp.shownAt), Ms(clickedAt, answeredAt)};
}

// ---- the measurements ----------------------------------------------------------------

struct Model {
    QString path;
    std::uint64_t groups = 0;
    double targetSeconds = 0;  // Bump Map on or off
};

std::string GroupsLabel(std::uint64_t groups)
{
    return groups == 1'000'000 ? "1,000,000"
           : groups == 200'000 ? "200,000"
           : groups == 10'000  ? "10,000"
                               : std::to_string(groups);
}

void MeasureLoad(TForm1& form, const Model& model, bool bumpMap)
{
    const std::string path8 = QFile::encodeName(model.path).toStdString();
    Samples shown;
    Samples toChooser;
    for (int run = 0; run < kRuns; ++run) {
        const WindowLoad load = LoadThroughWindow(form, model.path, bumpMap);
        shown.Add(load.closedToShownMs);
        toChooser.Add(load.clickToChooserMs);
        // Outside the timing: the window shows exactly the core's script.
        const std::string shownText = ScriptEditorText(*form.Memo1);
        const std::string coreText = ScriptFromCore(path8, bumpMap);
        if (shownText != coreText) {
            Wrong("after load " + std::to_string(run + 1) +
                  " the editor does not hold the core's script: " +
                  FirstDifference(shownText, coreText));
        }
    }
    const double target = model.targetSeconds * 1000;
    std::printf("  %-9s groups, Bump Map %-3s (%7d paragraphs): best %7.1f ms  median %7.1f ms  "
                "target < %4.0f ms  %s\n",
                GroupsLabel(model.groups).c_str(), bumpMap ? "on" : "off",
                form.Memo1->document()->blockCount(), shown.Best(), shown.Median(), target,
                Verdict(shown.Median() < target));
    std::printf("      before the chooser (not in the figure above): click to chooser answered, "
                "clearing the previous script included, median %.1f ms (5 ms polling)\n",
                toChooser.Median());
    std::fflush(stdout);
}

void PrintKeys(const char* what, const Samples& s)
{
    std::printf("      %-26s median %6.2f ms  max %6.2f ms  (%zu presses)  target < %.0f ms  %s\n",
                what, s.Median(), s.Max(), s.values.size(), kKeystrokeTargetMs,
                Verdict(s.Max() < kKeystrokeTargetMs));
}

void MeasureKeystrokes(TForm1& form)
{
    QTextDocument* document = form.Memo1->document();
    form.Memo1->setFocus();
    QCoreApplication::processEvents();
    const std::string before = ScriptEditorText(*form.Memo1);

    struct Position {
        const char* name;
        double fraction;
    };
    for (const Position position :
         {Position{"start", 0.0}, Position{"middle", 0.5}, Position{"end", 1.0}}) {
        const qsizetype length = document->characterCount() - 1;
        PlaceCursor(form, static_cast<qsizetype>(static_cast<double>(length) * position.fraction));
        Samples typed;
        Samples returns;
        Samples backspaces;
        for (int i = 0; i < kPressesPerPosition; ++i) {
            typed.Add(TimedKey(form, 'x'));
        }
        for (int i = 0; i < kPressesPerPosition; ++i) {
            returns.Add(TimedKey(form, Qt::Key_Return));
        }
        for (int i = 0; i < 2 * kPressesPerPosition; ++i) {
            backspaces.Add(TimedKey(form, Qt::Key_Backspace));
        }
        std::printf("    at the %s:\n", position.name);
        PrintKeys("type a character", typed);
        PrintKeys("Return", returns);
        std::printf("      %-26s %6.2f ms\n", "(first of those Returns)", returns.values.front());
        PrintKeys("Backspace", backspaces);
    }

    // The first Return on a line just typed on, against the Return right after it.
    Samples typedThere;
    Samples first;
    Samples second;
    constexpr int kLines = 11;
    for (int line = 0; line < kLines; ++line) {
        const double fraction = (line + 0.5) / kLines;
        const qsizetype length = document->characterCount() - 1;
        PlaceCursor(form, static_cast<qsizetype>(static_cast<double>(length) * fraction));
        QTextCursor cursor = form.Memo1->textCursor();
        cursor.movePosition(QTextCursor::StartOfLine);
        form.Memo1->setTextCursor(cursor);
        Settle(form);
        typedThere.Add(TimedKey(form, 'y'));
        first.Add(TimedKey(form, Qt::Key_Return));
        second.Add(TimedKey(form, Qt::Key_Return));
        for (int i = 0; i < 3; ++i) {
            TimedKey(form, Qt::Key_Backspace);
        }
    }
    std::printf("    on %d lines through the script, each freshly placed on:\n", kLines);
    PrintKeys("type a character", typedThere);
    PrintKeys("then the first Return", first);
    PrintKeys("then a second Return", second);
    Samples resizes;
    const QSize size = form.size();
    for (int i = 0; i < kPressesPerPosition; ++i) {
        const qint64 start = Now();
        form.resize(size.width() + (i % 2 == 0 ? 120 : 0), size.height());
        Settle(form);
        resizes.Add(Ms(start, Now()));
    }
    form.resize(size);
    Settle(form);
    std::printf("      %-26s median %6.2f ms  max %6.2f ms  (%zu resizes)  target < %.0f ms  %s\n",
                "window width change", resizes.Median(), resizes.Max(), resizes.values.size(),
                kKeystrokeTargetMs, Verdict(resizes.Max() < kKeystrokeTargetMs));

    // The window keeps the editor's size; a narrower editor rewraps every line, so this
    // shows what a stretching layout would cost.
    Samples rewraps;
    const QSize editorSize = form.Memo1->size();
    for (int i = 0; i < 4; ++i) {
        const qint64 start = Now();
        form.Memo1->resize(editorSize.width() - (i % 2 == 0 ? 120 : 0), editorSize.height());
        Settle(form);
        rewraps.Add(Ms(start, Now()));
    }
    form.Memo1->resize(editorSize);
    Settle(form);
    std::printf("      %-26s median %6.2f ms  max %6.2f ms  (reference only: the window never "
                "resizes its editor)\n",
                "editor width change", rewraps.Median(), rewraps.Max());

    if (ScriptEditorText(*form.Memo1) != before) {
        Wrong("typing and deleting the same keys left the script changed");
    }
    std::fflush(stdout);
}

// Lets the disk finish what the last measurement left it (a replaced file's blocks freed,
// the floor's file removed), so that neither the save nor its floor pays for the other.
void SettleDisk(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::syncfs(fd) != 0) {
        Wrong("settling the disk under " + folder + " failed");
    }
    if (fd >= 0) {
        ::close(fd);
    }
}

// Writes `bytes` to a new file at `path` and syncs it: how long that took.
double WriteAndSyncMs(const std::string& path, std::string_view bytes)
{
    const qint64 start = Now();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool written = fd >= 0;
    for (std::size_t done = 0; written && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        written = n > 0;
        done += written ? static_cast<std::size_t>(n) : 0;
    }
    written = written && ::fsync(fd) == 0;
    if (fd >= 0) {
        written = ::close(fd) == 0 && written;
    }
    if (!written) {
        Wrong("writing the yardstick file " + path + " failed");
    }
    return Ms(start, Now());
}

bool CheckSaved(const std::string& what, const std::string& expected)
{
    const std::string saved =
        ReadAll(QString::fromStdString(kro::ScriptFilePath(ModelDir))).toStdString();
    const bool same = saved == expected;
    std::printf("      saved bytes %s: %zu bytes, %s  %s\n", what.c_str(), saved.size(),
                same ? "exactly the script" : "DIFFERENT", Verdict(same));
    if (!same) {
        Wrong("saved bytes " + what + ": " + FirstDifference(saved, expected));
    }
    std::fflush(stdout);
    return same;
}

// Saves through the window in turns with the floor of a durable save, and prints both; the
// target is a multiple of the floor, or with `targetMs` given, that time.
void SaveAgainstFloor(TForm1& form, const std::string& expected, double targetMs = 0)
{
    // The yardstick is the floor of a durable save: the same bytes written to a new file in
    // the same folder and synced, by a plain loop. Taken in turns with the window's saves,
    // so both meet the same disk, and each on a disk that has settled.
    const std::string floorPath = kro::ScriptFilePath(ModelDir) + ".floor";
    Samples toShown;
    Samples toAnswered;
    Samples floor;
    for (int run = 0; run < kSaveRuns; ++run) {
        SettleDisk(ModelDir);
        const WindowSave save = SaveThroughWindow(form);
        toShown.Add(save.toBoxShownMs);
        toAnswered.Add(save.toBoxAnsweredMs);
        SettleDisk(ModelDir);
        floor.Add(WriteAndSyncMs(floorPath, expected));
        ::unlink(floorPath.c_str());
    }
    std::printf("      Save click to confirmation shown: best %.1f ms  median %.1f ms "
                "(to the answer callback, 5 ms polling: median %.1f ms)\n",
                toShown.Best(), toShown.Median(), toAnswered.Median());
    const double timesFloor = toShown.Median() / floor.Median();
    std::printf("      write + fsync of the same %.1f MB: best %.1f ms  median %.1f ms; the save "
                "takes %.2f x that",
                static_cast<double>(expected.size()) / 1e6, floor.Best(), floor.Median(),
                timesFloor);
    if (targetMs > 0) {
        std::printf(" (target: the save < %.0f ms)  %s\n", targetMs,
                    Verdict(toShown.Median() < targetMs));
    } else {
        std::printf(" (target <= %.1f x)  %s\n", kSaveTargetTimesFloor,
                    Verdict(timesFloor <= kSaveTargetTimesFloor));
    }
}

void MeasureSave(TForm1& form, const Model& model, bool bumpMap)
{
    const std::string path8 = QFile::encodeName(model.path).toStdString();
    const std::string expected = ScriptFromCore(path8, bumpMap);
    const std::string fileName = model.path.section(u'/', -1).toStdString();
    if (expected != ScriptFromGenerator(fileName, model.groups, bumpMap)) {
        Wrong("the core's script differs from the one written out from the generated model");
    }

    SaveAgainstFloor(form, expected,
                     model.groups > kSaveFloorUpToGroups ? kLargeSaveTargetMs : 0.0);
    // The document's own share: its text written out to nowhere.
    struct Nowhere final : kro::EditorTextSink {
        void Write(std::string_view) override { }
    } nowhere;
    const qint64 t0 = Now();
    ScriptEditorContent(*form.Memo1).WriteTo(nowhere);
    const qint64 t1 = Now();
    const auto confirmation = kro::SaveScript(ScriptEditorContent(*form.Memo1), ModelDir);
    const qint64 t2 = Now();
    std::printf("      phases (direct calls): the document's text alone %.1f ms; SaveScript from "
                "the document %.1f ms\n",
                Ms(t0, t1), Ms(t1, t2));
    if (!confirmation) {
        Wrong("SaveScript saved nothing");
    }
    // The bytes checked are the window's own save, not the direct one above.
    SaveThroughWindow(form);
    CheckSaved("unedited", expected);

    // Edits at the end, the middle and the start, made from the back so the positions,
    // all taken in the unedited script, stay valid.
    const qsizetype length = form.Memo1->document()->characterCount() - 1;
    const qsizetype middle = length / 2;
    if (ByteOffsetOfPosition(expected, length) != expected.size()) {
        Wrong("the editor's length does not match the script's");
    }
    PlaceCursor(form, length);
    QTest::keyClick(form.Memo1, 'E');
    PlaceCursor(form, middle);
    QTest::keyClicks(form.Memo1, QStringLiteral("Mid"));
    QTest::keyClick(form.Memo1, Qt::Key_Return);
    QTest::keyClick(form.Memo1, 'X');
    PlaceCursor(form, 0);
    QTest::keyClick(form.Memo1, 'S');
    const std::string_view unedited = expected;
    const std::size_t middleByte = ByteOffsetOfPosition(expected, middle);
    std::string edited;
    edited.append("S")
        .append(unedited.substr(0, middleByte))
        .append("Mid\r\nX")
        .append(unedited.substr(middleByte))
        .append("E");
    Settle(form);
    const WindowSave save = SaveThroughWindow(form);
    std::printf("      Save after the edit: %.1f ms to confirmation shown\n", save.toBoxShownMs);
    CheckSaved("after typing at the start, middle and end", edited);
}

// The save of a script of the size real models give, loaded through the window.
void MeasureRealSizedSave(TForm1& form, const Model& model)
{
    LoadThroughWindow(form, model.path, false);
    const std::string expected = ScriptFromCore(QFile::encodeName(model.path).toStdString(), false);
    std::printf("  %s groups, Bump Map off: a script of %.0f KB\n",
                GroupsLabel(model.groups).c_str(), static_cast<double>(expected.size()) / 1e3);
    SaveAgainstFloor(form, expected);
    SaveThroughWindow(form);
    CheckSaved("unedited", expected);
}

// A model whose one group name is kLongNameBytes of letters: the load shown, a keystroke
// in the middle of that line, and the save, each against its own target.
void MeasureLongName(TForm1& form, const QString& modelPath)
{
    const std::string path8 = QFile::encodeName(modelPath).toStdString();
    const std::string expected = ScriptFromCore(path8, false);
    Samples shown;
    for (int run = 0; run < kRuns; ++run) {
        shown.Add(LoadThroughWindow(form, modelPath, false).closedToShownMs);
        if (ScriptEditorText(*form.Memo1) != expected) {
            Wrong("the editor does not hold the core's script of the long group name");
        }
    }
    std::printf("  one group name of %zu bytes, Bump Map off: shown best %.1f ms  median %.1f ms  "
                "target < %.0f ms  %s\n",
                kLongNameBytes, shown.Best(), shown.Median(), kLongNameTargetSeconds * 1000,
                Verdict(shown.Median() < kLongNameTargetSeconds * 1000));
    // Into the middle of the name, which sits in the third line.
    PlaceCursor(form, static_cast<qsizetype>(std::string_view("objload \"\"\n\nobjskin ").size() +
                                             QFileInfo(modelPath).fileName().size() +
                                             kLongNameBytes / 2));
    form.Memo1->setFocus();
    Samples keys;
    for (int i = 0; i < 3; ++i) {
        keys.Add(TimedKey(form, 'x'));
        keys.Add(TimedKey(form, Qt::Key_Backspace));
    }
    std::printf("      a key in the middle of that line: median %.1f ms  max %.1f ms  target < "
                "%.0f ms  %s\n",
                keys.Median(), keys.Max(), kLongNameKeystrokeTargetMs,
                Verdict(keys.Max() < kLongNameKeystrokeTargetMs));
    SaveAgainstFloor(form, expected);
    SaveThroughWindow(form);
    CheckSaved("after typing and deleting in the long line", expected);
}

// The process's peak resident memory so far (VmHWM), in bytes.
long long PeakResidentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
        }
    }
    return -1;
}

constexpr char kPeakOption[] = "--peak-of";

// Run in a process of its own (see MeasurePeak): a fresh window loads the model with
// Bump Map on and saves its script, as a user would, then prints its peak memory and the
// script's size.
int PeakOfOneLoadAndSave(const QString& modelPath)
{
    TForm1 form;
    form.show();
    if (!QTest::qWaitForWindowActive(&form)) {
        std::printf("the window never became active\n");
        return 1;
    }
    LoadThroughWindow(form, modelPath, true);
    const long long afterLoad = PeakResidentBytes();
    SaveThroughWindow(form);
    const QFileInfo script(QString::fromStdString(kro::ScriptFilePath(ModelDir)));
    std::printf("%lld %lld %lld\n", PeakResidentBytes(), static_cast<long long>(script.size()),
                afterLoad);
    form.close();
    return gWrong ? 1 : 0;
}

void MeasurePeak(const Model& model)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {kPeakOption, model.path});
    const bool done = child.waitForFinished(120'000);
    const QList<QByteArray> figures = child.readAllStandardOutput().trimmed().split(' ');
    const long long peak = figures.value(0).toLongLong();
    const long long scriptBytes = figures.value(1).toLongLong();
    const long long afterLoad = figures.value(2).toLongLong();
    if (!done || child.exitCode() != 0 || peak <= 0 || scriptBytes <= 0) {
        Wrong("the window that loads and saves on its own failed");
        return;
    }
    const double times = static_cast<double>(peak) / static_cast<double>(scriptBytes);
    std::printf("  %s groups, Bump Map on: peak %.1f MiB for a %.1f MB script = %.2f x its "
                "bytes (target <= %.0f x)  %s\n"
                "      the peak by the end of the load: %.1f MiB\n",
                GroupsLabel(model.groups).c_str(), static_cast<double>(peak) / (1024.0 * 1024.0),
                static_cast<double>(scriptBytes) / 1e6, times, kPeakTargetTimesScript,
                Verdict(times <= kPeakTargetTimesScript),
                static_cast<double>(afterLoad) / (1024.0 * 1024.0));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char* argv[])
{
    UseOffscreenPlatform();
    QApplication application(argc, argv);
    gClock.start();
    if (const QStringList arguments = QCoreApplication::arguments();
        arguments.size() == 3 && arguments[1] == QLatin1String(kPeakOption)) {
        return PeakOfOneLoadAndSave(arguments[2]);
    }

    QTemporaryDir folder;
    if (!folder.isValid()) {
        std::printf("cannot make a temporary folder\n");
        return 1;
    }
    const std::vector<Model> models = {
        {folder.filePath(QStringLiteral("groups_10k.obj")), 10'000, kTarget10kSeconds},
        {folder.filePath(QStringLiteral("groups_200k.obj")), 200'000, kTarget200kSeconds},
        {folder.filePath(QStringLiteral("groups_1m.obj")), 1'000'000, kTarget1mSeconds},
    };
    const Model realSized{folder.filePath(QStringLiteral("groups_8k.obj")), kRealSizedGroups};
    const QString longNameModel = folder.filePath(QStringLiteral("long_name.obj"));
    {
        QFile file(longNameModel);
        const QByteArray content = "# one group with a long name\ng " +
                                   QByteArray(static_cast<qsizetype>(kLongNameBytes), 'n') +
                                   "\nv 1 2 3\n";
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
            std::printf("cannot write %s\n", qPrintable(longNameModel));
            return 1;
        }
    }
    std::printf("window_bench: Qt %s, platform %s, %d runs each\n", qVersion(),
                qPrintable(QGuiApplication::platformName()), kRuns);
    for (const Model& model : {models[0], models[1], models[2], realSized}) {
        // About 34 bytes a group keeps the files small while the group count, which is
        // what the script grows with, stays large.
        const kro::bench::ModelShape shape{kro::bench::ModelText::Geometry,
                                           kro::bench::LineEnds::Lf, model.groups * 34,
                                           model.groups};
        try {
            kro::bench::WriteModel(QFile::encodeName(model.path).toStdString(), shape);
        } catch (const std::exception& failure) {
            std::printf("%s\n", failure.what());
            return 1;
        }
        std::printf("model: %s groups, %.1f MiB\n", GroupsLabel(model.groups).c_str(),
                    static_cast<double>(QFileInfo(model.path).size()) / (1024.0 * 1024.0));
    }

    TForm1 form;
    form.show();
    if (!QTest::qWaitForWindowActive(&form)) {
        std::printf("the window never became active\n");
        return 1;
    }

    // Each size's load, then keys and saves on the script it left.
    for (const bool bumpMap : {false, true}) {
        for (const Model& model : models) {
            std::printf("\nLoad: chooser closed with the file chosen -> script painted (verdict "
                        "on the median)\n");
            MeasureLoad(form, model, bumpMap);
            std::printf("  Editing the %s-group script, Bump Map %s (verdict on the max), %d "
                        "paragraphs, %d characters\n",
                        GroupsLabel(model.groups).c_str(), bumpMap ? "on" : "off",
                        form.Memo1->document()->blockCount(),
                        form.Memo1->document()->characterCount());
            MeasureKeystrokes(form);
            std::printf("    Save:\n");
            MeasureSave(form, model, bumpMap);
        }
    }
    const Model& largest = models.back();

    std::printf("\nThe save of a script of the size real models give\n");
    MeasureRealSizedSave(form, realSized);

    std::printf("\nA group name Qt cannot wrap at words\n");
    MeasureLongName(form, longNameModel);

    std::printf("\nPeak memory (VmHWM) of a fresh window that loads and saves the script\n");
    MeasurePeak(largest);
    std::printf("result: %s\n", gWrong ? "WRONG RESULTS (see ERROR lines)" : "all results correct");
    form.close();
    return gWrong ? 1 : 0;
}
