// The state listing of a host call: where its file lies and which blocks it reads.
#include <string>

#include "ppl.h"
#include "interface/run_driver.h"
#include "keyword/state_listing.h"

namespace vtd::interface {

void WRITE_STATE_LISTING(RunCall& call) {
  if (!call.STATE_LISTING.is_open()) {
    char id[6];
    PPLGETNETWORKID(call.array, id, sizeof id);
    const RunFileNames files = make_run_file_names(std::string_view(id, sizeof id));
    // A file that cannot be opened leaves the unit closed: the listing then reports
    // that it was not written.
    call.STATE_LISTING.open(std::string(call.glb().TEMPDIR.trimmed()) + std::string(trim_right(files.names[0])));
  }
  keyword::EKM_WRITE_STATE(call.STATE_LISTING, call.rec.SLUG_CATCHER_STATE, call.rec.OUTPUT_SCHEDULE, call.glb(),
                           call.rec.PIG_TABLE, call.rec.CPT);
}

}  // namespace vtd::interface
