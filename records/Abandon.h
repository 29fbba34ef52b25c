#pragma once
#include <QString>
#include <stdexcept>

namespace ctb {

// "Show the message, nothing after it runs." Thrown by MensErro(text, true), by a failed server
// answer and by a refused record-set event; the message has been shown when it is thrown.
// Caught once: by the event loop of the form model. Record-set actions let it pass and stay
// exactly as they were before the refused step.
class Abandon : public std::exception {
public:
    Abandon() = default;
    const char* what() const noexcept override { return "abandoned"; }
};

// Base of the infrastructure failures (database, network, protocol, bad packet): carried to
// the boundary that reports them with a Portuguese text.
class Failure : public std::runtime_error {
public:
    explicit Failure(const QString& text) : std::runtime_error(text.toStdString()), text_(text) {}
    const QString& text() const { return text_; }

private:
    QString text_;
};

// A data packet, change packet or filter expression that cannot be used as given.
class RecordSetError : public Failure {
public:
    using Failure::Failure;
};

}  // namespace ctb
