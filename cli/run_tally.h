// Counts what became of a run's files, as it is told.
#pragma once

#include "clean/folder_run.h"
#include "texts/messages.h"

namespace cli {

// Adds one to a counter for each file event and takes the passed-over total from the run's
// summary, so counts() is complete only after runFinished.
class RunTally : public lorvane::RunObserver {
public:
    void fileFinished(const lorvane::RunEntry&, const lorvane::FileResult& result) override {
        // Saved is tested first, then failed; a result that is neither counts as left alone.
        ++(result.saved() ? counts_.saved : result.failed() ? counts_.notSaved : counts_.leftAlone);
    }
    void filePassedOver(const lorvane::RunEntry&, const lorvane::FileResult&) override { ++counts_.alreadySaved; }
    void fileSkipped(const lorvane::RunEntry&) override { ++counts_.notStarted; }
    void runFinished(const lorvane::RunSummary& summary) override { counts_.passedOver = summary.passedOver; }

    const texts::RunCounts& counts() const { return counts_; }

private:
    texts::RunCounts counts_;
};

}  // namespace cli
