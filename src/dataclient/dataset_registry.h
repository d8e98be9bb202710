#pragma once
// The datasets a client socket knows, each under the id it carries in its requests: 1, 2, 3...
// in the order they first send one, never reused while the socket lives. Replies find their
// dataset by that id. Also the datasets waiting for the socket to connect before they open.
#include <vector>

class IRdaDataSetLink;

class TRdaDataSetRegistry {
  public:
    // The dataset's id, registering it under the next one when it has none; -1 for none.
    int Id(IRdaDataSetLink* dataSet);
    // The dataset registered under `id`, or null.
    IRdaDataSetLink* Find(int id) const;
    // Forgets a dataset that goes away, also as one waiting to open.
    void Remove(IRdaDataSetLink* dataSet);

    // Datasets to open once the socket connects; each at most once.
    void AddPendingOpen(IRdaDataSetLink* dataSet);
    std::vector<IRdaDataSetLink*> TakePendingOpens();

    // Every dataset known, registered or waiting to open, once each.
    std::vector<IRdaDataSetLink*> All() const;

  private:
    struct Entry {
        int id;
        IRdaDataSetLink* dataSet;
    };
    std::vector<Entry> entries_;
    std::vector<IRdaDataSetLink*> pendingOpens_;
    int lastId_ = 0;
};
