// The conference's thirteen checks of a batch: (company, batch) in, the breaking rows out,
// from the server's answer cache.
#include "records/JsonWriter.h"
#include "server/Conference.h"
#include "server/Rpc.h"

namespace ctb::server {

void addConferenceMethods(MethodTable& t) {
    for (const conference::Check check : conference::kAllChecks) {
        t[conference::methodOf(check)] = {{Arg::Text, Arg::Text},
                                          [check](CallContext& ctx, const Args& a, JsonWriter& w) {
                                              w.raw(ctx.conference->answer(ctx.db, check, a.text(0), a.text(1)));
                                          }};
    }
}

}  // namespace ctb::server
