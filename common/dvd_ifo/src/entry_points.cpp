// DvdBuildTitleset and DvdBuildToc: build the description of one title (or of the empty
// table-of-contents menus), run the assembly under the engine lock, map failure to 1.
#include "dvd_ifo/dvd_ifo.h"

#include "dvd_ifo/command_compiler.h"

#include "dvd_ifo/assembly.h"

#include <mutex>

namespace dvd
{

namespace
{

// Guards g_engine and is not recursive: a thread that holds an EngineLock must release it before
// it calls DvdBuildTitleset, DvdBuildToc or one of the setters below, which take the same mutex.
std::mutex g_engineMutex;

EngineState MakeEngine()
{
    // The engine keeps a bare pointer to this object, so it has to be static. It finishes
    // construction before g_engine does and is therefore destroyed after it.
    static VmCommandCompiler compiler;
    EngineState engine;
    engine.compiler = &compiler;
    return engine;
}

EngineState g_engine = MakeEngine();

constexpr const char* kUsage =
    "syntax: orvdvd [-o VTSBASE] [options] VOBFILE(s)\n"
    "\t-x XMLFILE  read the authoring description from XMLFILE\n"
    "\t-v VOPTS    video options (mpeg1/mpeg2, ntsc/pal, 4:3/16:9, resolution)\n"
    "\t-a AOPTS    audio track options\n"
    "\t-s SOPTS    subpicture track options\n"
    "\t-p/-P FILE  palette\n"
    "\t-f FILE     input file\n"
    "\t-c/-C LIST  chapter markers\n"
    "\t-m          the following files are a menu\n"
    "\t-t          the following files are a title\n"
    "\t-T          write the table of contents\n"
    "\t-e ENTRIES  menu entries\n"
    "\t-b CMDS     button commands\n"
    "\t-i CMDS     post commands\n"
    "\t-F CMDS     first-play commands\n"
    "\t-j          use jumppads\n"
    "\t-h          this help\n";

// A null folder falls back to the configured working directory, while an empty string passed in
// does not: it ends in the usage text and Abort. One trailing slash is dropped, so "/out/" gives
// "/out", but a lone "/" is kept.
std::string ResolveFolder(Run& run, const char* folder)
{
    std::string path = folder != nullptr ? folder : ReadWorkdirSetting();
    if (path.empty()) {
        run.Print("%s", kUsage);
        run.Abort();
    }
    if (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// Each call gets a fresh Run over the shared engine state. RunFailure alone turns into 1; another
// exception, such as std::bad_alloc, reaches the caller, with the mutex released by unwinding.
template <typename Body>
int RunGuarded(Body body)
{
    std::lock_guard lock(g_engineMutex);
    Run run(g_engine);
    try {
        body(run);
        return 0;
    } catch (const RunFailure&) {
        return 1;
    }
}

} // namespace

EngineLock::EngineLock()
{
    g_engineMutex.lock();
}

EngineLock::~EngineLock()
{
    g_engineMutex.unlock();
}

// The reference stays usable after the lock object is gone, but then nothing guards it, so use it
// within the lock's lifetime.
EngineState& EngineLock::state()
{
    return g_engine;
}

int DvdBuildTitleset(const char* folder, const char* mpegPath)
{
    return RunGuarded([&](Run& run) {
        auto titles = MakePgcGroup(kDomainTitles);
        auto pgc = std::make_unique<Pgc>();
        auto source = std::make_unique<PgcSource>();
        source->fileName = mpegPath != nullptr ? mpegPath : "";
        SourceCell cell;
        cell.start = SecondsToTicks(0.0);
        cell.end = SecondsToTicks(-1.0);
        // Kind 1 makes WritePttTable count the cell as a program and list it as a chapter, which
        // gives the title one chapter entry.
        cell.chapterKind = 1;
        source->cells.push_back(std::move(cell));
        pgc->sources.push_back(std::move(source));
        titles->pgcs.push_back(std::move(pgc));
        MenuDomain menus;
        AddMenuLanguage(run, menus, "en", MakePgcGroup(kDomainVtsMenus));
        const std::string path = ResolveFolder(run, folder);
        GenerateTitleset(run, menus, *titles, path);
    });
}

int DvdBuildToc(const char* folder)
{
    return RunGuarded([&](Run& run) {
        MenuDomain menus;
        AddMenuLanguage(run, menus, "en", MakePgcGroup(kDomainTocMenus));
        const std::string path = ResolveFolder(run, folder);
        GenerateToc(run, nullptr, menus, path);
    });
}

// Waits for a running build to finish before it swaps the sink. The old one is handed back so that
// the caller can restore it later.
DiagnosticSink DvdSetDiagnosticSink(DiagnosticSink sink)
{
    std::lock_guard lock(g_engineMutex);
    DiagnosticSink previous = std::move(g_engine.sink);
    g_engine.sink = std::move(sink);
    return previous;
}

// The pointer is stored without taking ownership, so the compiler must outlive the builds that use
// it.
void DvdSetCommandCompiler(CommandCompiler* compiler)
{
    std::lock_guard lock(g_engineMutex);
    g_engine.compiler = compiler;
}

} // namespace dvd
