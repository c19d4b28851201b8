// The result publication that the job runner calls in the job's run slot
// once the job's solve succeeded (its run records read POSTPROCESS). The run
// modules build it once through newResultPublication.
#pragma once

#include "Config.h"
#include "Context.h"
#include "Error.h"
#include "Logger.h"
#include "RuntimeRecords.h"

#include <memory>
#include <string>

namespace kor::artifactstore {
class Store;
}
namespace kor::resultpublisher {
class Repository;
}
namespace kor::runtime {
class Repository;
}

namespace kor::app {

class Store;

class resultPublication {
public:
    virtual ~resultPublication() = default;
    // Publishes the job's result set from its solve attempt's outputs; the
    // job view afterwards. A failed publication is recorded by the
    // publication itself (its attempt and the job record); the error only
    // tells the runner.
    virtual Result<runtime::JobView> Publish(const Context& ctx, const std::string& jobID) = 0;
    // The job's publication operation stopped, or made PENDING again after a
    // failure or cancellation (refused while an attempt of it is held).
    virtual Result<runtime::JobView> Cancel(const Context& ctx, const std::string& jobID,
                                            const std::string& operationID)
    {
        (void)ctx, (void)jobID, (void)operationID;
        return {{}, Error::make("not available in this build")};
    }
    virtual Error Requeue(const Context& ctx, const std::string& jobID)
    {
        (void)ctx, (void)jobID;
        return Error::make("not available in this build");
    }
};

// What the run modules hand to the publication; shared, never owned.
struct resultPublicationDeps {
    Store* store = nullptr;
    runtime::Repository* runtime = nullptr;
    resultpublisher::Repository* results = nullptr;
    artifactstore::Store* artifacts = nullptr;
    const Config* config = nullptr;
    Logger logger = Logger::default_logger();
    std::string workerID;
};

// The publication service with the configured tool as finalizer and the job
// record as mirror; fails as the service does (no projects root, no worker).
Result<std::unique_ptr<resultPublication>> newResultPublication(const resultPublicationDeps& deps);

} // namespace kor::app
