#include "engine/headless_ui.h"
#include "engine/safe_names.h"

#include <QCoreApplication>

void HeadlessUi::processEvents()
{
    ++eventPumps;
    if (eventPumps == stopAtPump)
        requestStop();
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

void HeadlessUi::information(const QString &title, const QString &text)
{
    const QString line = title + QStringLiteral(": ") + text;
    messages.append(line);
    if (messages_) {
        std::fprintf(messages_, "%s\n", visibleLines(line).toUtf8().constData());
        std::fflush(messages_);
    }
}

void HeadlessUi::notice(const QString &text)
{
    notices.append(text);
    if (messages_) {
        std::fprintf(messages_, "salvagent-cli: %s\n", visibleText(text).toUtf8().constData());
        std::fflush(messages_);
    }
}
