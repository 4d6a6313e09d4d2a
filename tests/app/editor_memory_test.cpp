// Memory running out while the editor's script is written out for a save, after the save's
// temporary file was made. The program's own operator new is replaced here, so the failure
// can be made to strike exactly there.
#include "modal_answer.h"
#include "offscreen_main.h"
#include "window_files.h"

#include "Unit1.h"
#include "script_editor_document.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

namespace {

// While not 0, every allocation through operator new of at least this many bytes fails as
// if memory had run out. Qt keeps its strings in malloc'ed memory, so they are spared.
std::atomic<std::size_t> failFrom{0};

class MemoryRunsOutFrom {
public:
    explicit MemoryRunsOutFrom(std::size_t bytes) { failFrom = bytes; }
    ~MemoryRunsOutFrom() { failFrom = 0; }
    MemoryRunsOutFrom(const MemoryRunsOutFrom&) = delete;
    MemoryRunsOutFrom& operator=(const MemoryRunsOutFrom&) = delete;
};

}  // namespace

// Every form that takes no alignment, each with the deletes that free it; the aligned
// forms stay the runtime's, both allocation and deallocation.
namespace {

void* Allocate(std::size_t bytes) noexcept
{
    const std::size_t limit = failFrom.load();
    if (limit != 0 && bytes >= limit) {
        return nullptr;
    }
    return std::malloc(bytes != 0 ? bytes : 1);
}

void* AllocateOrThrow(std::size_t bytes)
{
    if (void* memory = Allocate(bytes)) {
        return memory;
    }
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t bytes)
{
    return AllocateOrThrow(bytes);
}

void* operator new[](std::size_t bytes)
{
    return AllocateOrThrow(bytes);
}

void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept
{
    return Allocate(bytes);
}

void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept
{
    return Allocate(bytes);
}

void operator delete(void* memory) noexcept
{
    std::free(memory);
}

void operator delete[](void* memory) noexcept
{
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}

void operator delete[](void* memory, std::size_t) noexcept
{
    std::free(memory);
}

void operator delete(void* memory, const std::nothrow_t&) noexcept
{
    std::free(memory);
}

void operator delete[](void* memory, const std::nothrow_t&) noexcept
{
    std::free(memory);
}

class EditorMemoryTest : public QObject {
    Q_OBJECT

private slots:
    void outOfMemoryWhileReadingTheEditorIsReportedAndChangesNothing()
    {
        QTemporaryDir folder;
        const QString saved = folder.filePath(QStringLiteral("obj.cfg"));
        {
            QFile old(saved);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old script\r\n");
        }
        // A script of more than a megabyte, written out in pieces of about one: the buffer of
        // a piece cannot grow past a quarter of that, while Qt's own strings, kept in malloc'ed
        // memory, still can.
        constexpr std::size_t kMemoryThere = 256 * 1024;
        std::string name;
        for (int euro = 0; euro < 40; ++euro) {
            name += "\xE2\x82\xAC";
        }
        std::string script;
        for (int line = 0; line < 10000; ++line) {
            script += "objskin \"" + name + ".jpg\"\r\n";
        }
        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        SetScriptEditorText(*form.Memo1, script);
        ModelDir = (folder.path() + u'/').toStdString();
        QVERIFY(script.size() > 4 * kMemoryThere);

        const auto box = AnswerNextBox(QStringLiteral("&OK"));
        {
            const MemoryRunsOutFrom limit(kMemoryThere);
            form.Button2->click();  // a throwing destructor on the way would end the program here
        }
        QCOMPARE(box->text.section(u'\n', 0, 0), QStringLiteral("Out of memory."));
        QCOMPARE(box->buttons, (QStringList{QStringLiteral("&OK"), QStringLiteral("Cancel")}));
        QCOMPARE(ScriptEditorText(*form.Memo1), script);
        QCOMPARE(ReadAll(saved), QByteArray("old script\r\n"));
    }
};

KRO_OFFSCREEN_TEST_MAIN(EditorMemoryTest)
#include "editor_memory_test.moc"
