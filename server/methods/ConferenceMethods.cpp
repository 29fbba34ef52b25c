// The conference's thirteen checks of a batch: (company, batch) in, the breaking rows out.
#include "records/JsonWriter.h"
#include "server/Conference.h"
#include "server/Rpc.h"

namespace ctb::server {

void addConferenceMethods(MethodTable& t) {
    for (int i = 0; i < conference::kChecks; ++i) {
        t[conference::kMethods[size_t(i)]] = {{Arg::Text, Arg::Text},
                                              [i](CallContext& ctx, const Args& a, JsonWriter& w) {
                                                  w.raw(conference::answer(ctx.db, i, a.text(0), a.text(1)));
                                              }};
    }
}

}  // namespace ctb::server
