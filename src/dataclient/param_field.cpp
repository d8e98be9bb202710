/*
 * Holds one process-wide dataset loader that the dataset library installs and param items call to
 * turn an image into a dataset. Both installing and loading lock the same mutex around the
 * function-local static. The load copies the loader under the lock and calls it after releasing
 * the lock.
 */
#include "dataclient/param_field.h"

#include <mutex>
#include <utility>

#include "dataclient/param_exception.h"

namespace {

std::mutex g_loader_mutex;
ParamDataSetLoader& Loader() {
    static ParamDataSetLoader loader;
    return loader;
}

}  // namespace

ParamDataSetLoader SetParamDataSetLoader(ParamDataSetLoader loader) {
    std::lock_guard lock(g_loader_mutex);
    return std::exchange(Loader(), std::move(loader));
}

std::unique_ptr<IRdaParamDataSet> LoadParamDataSet(const std::string& image) {
    if (image.empty()) return nullptr;
    ParamDataSetLoader loader;
    {
        std::lock_guard lock(g_loader_mutex);
        // Because the copy is taken under the lock, a loader installed meanwhile does not affect a
        // call already underway.
        loader = Loader();
    }
    if (!loader)
        throw ERdaParamException(
            "Cannot read a dataset from a param value: no dataset loader is installed");
    return loader(image);
}
