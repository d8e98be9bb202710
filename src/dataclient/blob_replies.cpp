// Replies about blobs: an update the server could not make, and a blob's bytes.
#include <utility>

#include "dataclient/client_socket.h"
#include "dataclient/dataset_link.h"
#include "dataclient/reply_context.h"

void rda::replies::BlobNotUpdated(TRdaReplyContext&, TRdaStringLine& message) {
    const std::string text = message.ReadText();
    if (!text.empty()) throw ERdaSQLException("Blob Did Not Update On the Server\r" + text);
}

void rda::replies::BlobStream(TRdaReplyContext& context, TRdaStringLine& message) {
    message.ReadText();  // the table name: the dataset knows its own
    const std::string fieldName = message.ReadText();
    const int kind = message.ReadInteger();
    std::string stream = message.ReadStream();
    if (kind == rda::kBlobAsReplyText) {
        context.outcome.SetReplyText(std::move(stream));
    } else if (auto* dataSet = context.socket.FindDataSet(message.ObjectId())) {
        dataSet->ReceiveBlobStream(fieldName, stream);
    }
}
