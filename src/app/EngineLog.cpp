/*
 * Registers a callback that turns the engine's messages into log lines, and removes it again.
 */
#include "app/EngineLog.h"

#include <kestrum/kestrum.h>

#include <spdlog/fmt/fmt.h>
#include <spdlog/spdlog.h>

namespace {

void logEngineMessage(void*, int level, const nsKestrum::IPDFDocument* document, int page, const char* text)
{
    // Levels from PDFMessageError upwards become errors, lower ones warnings.
    const auto severity = level >= nsKestrum::PDFMessageError ? spdlog::level::err : spdlog::level::warn;
    // Pages count from 0 in the callback and from 1 in the log: page 0 is written as 1.
    if (document && page >= 0)
        spdlog::log(severity, "Engine: {} (document {}, page {})", text, fmt::ptr(document), page + 1);
    else if (document)
        spdlog::log(severity, "Engine: {} (document {})", text, fmt::ptr(document));
    else
        spdlog::log(severity, "Engine: {}", text);
}

} // namespace

void connectEngineLog()
{
    SetMessageCallback(logEngineMessage, nullptr);
}

void disconnectEngineLog()
{
    SetMessageCallback(nullptr, nullptr);
}
