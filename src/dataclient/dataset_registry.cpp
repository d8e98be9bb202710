/*
 * Keeps registered datasets as id/pointer pairs searched linearly, and a separate list of datasets
 * waiting to open; Remove clears a dataset from both.
 */
#include "dataclient/dataset_registry.h"

#include <algorithm>

int TRdaDataSetRegistry::Id(IRdaDataSetLink* dataSet) {
    if (!dataSet) return -1;
    for (const Entry& entry : entries_) {
        if (entry.dataSet == dataSet) return entry.id;
    }
    // lastId_ only grows, so the first dataset gets 1 and an id freed by Remove is never handed
    // out again.
    entries_.push_back({++lastId_, dataSet});
    return lastId_;
}

IRdaDataSetLink* TRdaDataSetRegistry::Find(int id) const {
    for (const Entry& entry : entries_) {
        if (entry.id == id) return entry.dataSet;
    }
    return nullptr;
}

void TRdaDataSetRegistry::Remove(IRdaDataSetLink* dataSet) {
    std::erase_if(entries_, [&](const Entry& e) { return e.dataSet == dataSet; });
    std::erase(pendingOpens_, dataSet);
}

void TRdaDataSetRegistry::AddPendingOpen(IRdaDataSetLink* dataSet) {
    if (std::find(pendingOpens_.begin(), pendingOpens_.end(), dataSet) == pendingOpens_.end()) {
        pendingOpens_.push_back(dataSet);
    }
}

std::vector<IRdaDataSetLink*> TRdaDataSetRegistry::TakePendingOpens() {
    std::vector<IRdaDataSetLink*> taken;
    // Swapping hands back the list and leaves it empty, so each waiting dataset is taken once.
    taken.swap(pendingOpens_);
    return taken;
}

std::vector<IRdaDataSetLink*> TRdaDataSetRegistry::All() const {
    std::vector<IRdaDataSetLink*> all;
    for (const Entry& entry : entries_) all.push_back(entry.dataSet);
    // Registered datasets come first, then the waiting ones not already listed.
    for (IRdaDataSetLink* pending : pendingOpens_) {
        if (std::find(all.begin(), all.end(), pending) == all.end()) all.push_back(pending);
    }
    return all;
}
