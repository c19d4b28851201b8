// Where the AI key is kept (the definitions of aiKeyStore's members): the
// desktop's Secret Service through libsecret, under the schema
// "org.ombrelix.AIKey" with the attributes "application" "ombrelix" and
// "entry" "ai-api-key", when one answers; else the process's memory for its
// life, never written. Every call to the service is bounded in time; once a
// call fails or finds no answer, the process keeps the key in memory only.
#pragma once

namespace kor::app {

// "secret_service" while the service answers the key store, else "memory".
const char* aiKeyStorageKind();

} // namespace kor::app
