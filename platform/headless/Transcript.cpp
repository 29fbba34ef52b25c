/*
 * Keeps each line in memory and, when there is a stream, writes and flushes it there at once.
 */
#include "Transcript.h"

namespace ctb::headless {

void Transcript::line(const QString& text) {
    lines_.append(text);
    if (out_) {
        *out_ << text.toStdString() << '\n';
        out_->flush();
    }
}

QString Transcript::quoted(const QString& text) {
    QString out = "\"";
    for (QChar c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + '"';
}

}  // namespace ctb::headless
