// The reasons the engine and the system give for a failure, in English
// (as salvagent-cli prints them), said in Chinese for the window's boxes.
#pragma once

#include <QString>

// `text` with every reason it names said in Chinese; text it does not
// know stays as it is.
QString failureTextInChinese(const QString &text);
