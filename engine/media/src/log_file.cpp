// The engine's log: every message of the libraries goes, at their default level, to the
// file set last with SetLogFile. The libraries have one log callback per process, so the
// file is process-wide too; appends are serialised by one lock.
#include "engine/media/ffmpeg_engine.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {

std::mutex g_logLock;
std::string g_logPath; // guarded by g_logLock; empty: messages are dropped

void AppendToLogFile(void* avcl, int level, const char* format, va_list args) {
    if (level > av_log_get_level())
        return;
    char line[1024];
    static int printPrefix = 1; // guarded by g_logLock
    std::lock_guard lock(g_logLock);
    if (g_logPath.empty())
        return;
    av_log_format_line(avcl, level, format, args, line, sizeof line, &printPrefix);
    if (FILE* file = std::fopen(g_logPath.c_str(), "a")) {
        std::fputs(line, file);
        std::fclose(file);
    }
}

} // namespace

void CFFmpeg::SetLogFile(const char* path) {
    m_logPath = path ? path : "";
    std::lock_guard lock(g_logLock);
    g_logPath = m_logPath;
    av_log_set_callback(&AppendToLogFile);
}
