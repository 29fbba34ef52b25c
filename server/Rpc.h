#pragma once
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <simdjson.h>
#include <string>
#include <vector>

#include "server/Sessions.h"

namespace ctb {
class JsonWriter;
}

namespace ctb::server {

class Connection;
namespace conference {
class AnswerCache;
}

// The rest of a big result, produced while what came before is already on its way to the
// client. A handler leaves one only once its statement runs and its first rows are read, so
// that the common failures still come back as an error answer.
class ResultStream {
public:
    virtual ~ResultStream() = default;
    // The next part of the result's text, valid until the call after the next one (so one
    // part can be sent while the next is produced); last is set with the part that completes it. Throws as a handler
    // does; the answer then goes no further and is never completed, so the client cannot take it for a whole one.
    virtual std::string_view next(bool& last) = 0;
};

// Kinds of positional arguments; the dispatcher checks them before a method runs.
enum class Arg { Text, Date, Number, Boolean, Packet };

// The checked arguments of one call.
class Args {
public:
    explicit Args(simdjson::dom::array params) : params_(params) {}
    QString text(size_t i) const;  // null gives the empty text
    QString date(size_t i) const;  // "YYYY-MM-DD", or empty for a null or zero date
    double number(size_t i) const;
    int64_t cents(size_t i) const;  // an amount; BadParams when it has more than two decimals
    bool boolean(size_t i) const;
    simdjson::dom::element element(size_t i) const;

private:
    simdjson::dom::array params_;
};

struct CallContext {
    Connection& db;
    Session session;
    const char* method = "";
    // The answer's text, ending where the result goes. A handler with a big result (a
    // packet) may append the result here itself, instead of into its JsonWriter, so that
    // it is written once and sent as it is.
    std::string* resultText = nullptr;
    // Where a handler may leave the rest of its result as a stream (after appending its
    // beginning to resultText); null when the answer must be whole on return.
    std::unique_ptr<ResultStream>* rest = nullptr;
    std::string_view peer;                          // the client's address
    conference::AnswerCache* conference = nullptr;  // the server's
    // A JSON object the answer carries beside a whole result as its "data" (who holds a batch
    // a "Capa_Bloq" answer refuses); empty: none.
    std::string answerData;
    // What the files a session sends in parts for import may hold together, in bytes.
    int64_t maxUploadBytes = int64_t(1) << 30;
};

using Handler = std::function<void(CallContext&, const Args&, JsonWriter& result)>;

struct Method {
    std::vector<Arg> args;
    Handler handler;
    bool needsSession = true;  // false: the call's session is empty when it runs
};

using MethodTable = std::map<std::string, Method, std::less<>>;

// The batch object's methods, by group.
void addHeaderMethods(MethodTable& t);
void addEntryMethods(MethodTable& t);
void addApportionmentMethods(MethodTable& t);
void addOptionMethods(MethodTable& t);      // saved option sets of the filter dialogs
void addConferenceMethods(MethodTable& t);  // the conference's checks
void addReleaseMethods(MethodTable& t);     // release to the ledger and reversal
void addReportMethods(MethodTable& t);      // rows of the batch reports
void addFContMethods(MethodTable& t);       // the FCONT classification tool
void addImportMethods(MethodTable& t);      // entries from a spreadsheet's file
void addHistoryMethods(MethodTable& t);     // a batch's audit trail
const MethodTable& batchMethods();

class LoginThrottle;
struct SessionPolicy {
    int idleSeconds = 30 * 60;
    LoginThrottle* logins = nullptr;
};
// Login and Logout of the session object.
void addSessionMethods(MethodTable& t, const SessionPolicy& policy);

// SetCapaLote, SetLancLote, SetRateCCusto: argument 0 is the table's change packet, applied
// in one transaction.
void applyPacketMethod(CallContext& ctx, const Args& a, const char* table);

// A company's batches (CDLOTE, DSOBSELOTE) in code order: all of them, or the one of code
// `batch`.
void writeBatchList(CallContext& ctx, const QString& company, const QString& batch, bool all, JsonWriter& w);

// Checks one argument against its kind; a message naming the argument on failure.
bool argumentFits(simdjson::dom::element e, Arg kind);

}  // namespace ctb::server
