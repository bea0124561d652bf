/*
 * Wraps the ONNX Runtime C API for one encoder model. api() and environment() are process-wide
 * objects created on first use. check() turns each returned status into an OnnxError, and the
 * deleter types release runtime objects when their unique_ptr goes out of scope. The constructor
 * creates the session with the requested intra-op threads and full graph optimisation, then caches
 * the output names. run wraps the caller's three buffers as [1, n] int64 tensors, asks for one
 * named output and copies it into a vector.
 */
#include "features/embeddings/onnx_session.h"

#include <onnxruntime_c_api.h>

#include <array>
#include <memory>

namespace peltrix::embeddings {
namespace {

const OrtApi& api() {
  // The API pointer is looked up once, in a thread-safe static initialisation. If it is null,
  // every call throws.
  static const OrtApi* const instance = OrtGetApiBase()->GetApi(ORT_API_VERSION);
  if (instance == nullptr) throw OnnxError("ONNX Runtime does not offer the expected API version");
  return *instance;
}

// Turns a status into an exception carrying its message, releasing the status.
void check(OrtStatus* status) {
  if (status == nullptr) return;
  // The message is copied into a std::string before the status that owns it is released.
  std::string message = api().GetErrorMessage(status);
  api().ReleaseStatus(status);
  throw OnnxError(message);
}

// One environment for the whole process (ONNX Runtime shares it between sessions).
OrtEnv* environment() {
  // If CreateEnv fails, check throws out of the static initialiser. The initialisation then counts
  // as not done, so the next call tries again.
  static OrtEnv* const env = [] {
    OrtEnv* created = nullptr;
    check(api().CreateEnv(ORT_LOGGING_LEVEL_WARNING, "peltrix", &created));
    return created;
  }();
  return env;
}

struct ValueDeleter {
  void operator()(OrtValue* v) const { api().ReleaseValue(v); }
};
using ValuePtr = std::unique_ptr<OrtValue, ValueDeleter>;

struct OptionsDeleter {
  void operator()(OrtSessionOptions* o) const { api().ReleaseSessionOptions(o); }
};
struct MemoryInfoDeleter {
  void operator()(OrtMemoryInfo* m) const { api().ReleaseMemoryInfo(m); }
};
struct ShapeInfoDeleter {
  void operator()(OrtTensorTypeAndShapeInfo* s) const { api().ReleaseTensorTypeAndShapeInfo(s); }
};

}  // namespace

OnnxSession::OnnxSession(const std::filesystem::path& modelFile, OnnxSessionOptions options) {
  OrtEnv* env = environment();
  OrtSessionOptions* rawOptions = nullptr;
  check(api().CreateSessionOptions(&rawOptions));
  // The options are owned right away, so they are released when the constructor returns or throws
  // at any check below.
  std::unique_ptr<OrtSessionOptions, OptionsDeleter> sessionOptions(rawOptions);
  check(api().SetIntraOpNumThreads(sessionOptions.get(), options.intraOpThreads));
  // Only the intra-op thread count comes from the options; the inter-op count is always 1.
  check(api().SetInterOpNumThreads(sessionOptions.get(), 1));
  check(api().SetSessionGraphOptimizationLevel(sessionOptions.get(), ORT_ENABLE_ALL));
  // session_ is set only when CreateSession succeeds. If it fails, the constructor throws before
  // there is a session to release.
  check(api().CreateSession(env, modelFile.c_str(), sessionOptions.get(), &session_));
  // A constructor that throws never runs the destructor, so the catch below releases the session
  // by hand before rethrowing.
  try {
    OrtAllocator* allocator = nullptr;
    check(api().GetAllocatorWithDefaultOptions(&allocator));
    size_t count = 0;
    check(api().SessionGetOutputCount(session_, &count));
    for (size_t i = 0; i < count; ++i) {
      char* name = nullptr;
      check(api().SessionGetOutputName(session_, i, allocator, &name));
      outputNames_.emplace_back(name);
      // The name was allocated by the runtime's allocator. It is copied into outputNames_ first
      // and then freed through that same allocator.
      check(api().AllocatorFree(allocator, name));
    }
  } catch (...) {
    api().ReleaseSession(session_);
    throw;
  }
}

OnnxSession::~OnnxSession() {
  if (session_ != nullptr) api().ReleaseSession(session_);
}

std::vector<float> OnnxSession::run(const std::vector<int64_t>& inputIds,
                                    const std::vector<int64_t>& attentionMask,
                                    const std::vector<int64_t>& tokenTypeIds,
                                    const std::string& outputName) const {
  const size_t length = inputIds.size();
  // For example, 5 ids with 4 mask values are rejected before any tensor is built.
  if (length == 0 || attentionMask.size() != length || tokenTypeIds.size() != length) {
    throw std::invalid_argument("the three encoder inputs need the same non-zero length");
  }

  OrtMemoryInfo* rawMemory = nullptr;
  // The memory info describes CPU buffers and is used only to wrap the input tensors.
  check(api().CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &rawMemory));
  std::unique_ptr<OrtMemoryInfo, MemoryInfoDeleter> memory(rawMemory);

  // The tensors borrow the callers' buffers (ONNX Runtime only reads inputs); they are
  // released when this function leaves, whether the run succeeded or not.
  const std::array<int64_t, 2> shape{1, static_cast<int64_t>(length)};
  auto makeInput = [&](const std::vector<int64_t>& data) {
    OrtValue* value = nullptr;
    check(api().CreateTensorWithDataAsOrtValue(
        memory.get(), const_cast<int64_t*>(data.data()), data.size() * sizeof(int64_t),
        shape.data(), shape.size(), ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64, &value));
    // Each tensor is wrapped right away, so one already made is released if making a later one
    // throws.
    return ValuePtr(value);
  };
  const std::array<ValuePtr, 3> inputs{makeInput(inputIds), makeInput(attentionMask),
                                       makeInput(tokenTypeIds)};
  const std::array<const char*, 3> inputNames{"input_ids", "attention_mask", "token_type_ids"};
  const std::array<const OrtValue*, 3> inputValues{inputs[0].get(), inputs[1].get(),
                                                   inputs[2].get()};
  // Exactly one output is requested, so rawOutput receives a single value.
  const char* outputNames[] = {outputName.c_str()};
  OrtValue* rawOutput = nullptr;
  // Null run options mean the runtime's defaults.
  check(api().Run(session_, nullptr, inputNames.data(), inputValues.data(), inputValues.size(),
                  outputNames, 1, &rawOutput));
  const ValuePtr output(rawOutput);

  OrtTensorTypeAndShapeInfo* rawInfo = nullptr;
  check(api().GetTensorTypeAndShape(output.get(), &rawInfo));
  std::unique_ptr<OrtTensorTypeAndShapeInfo, ShapeInfoDeleter> info(rawInfo);
  ONNXTensorElementDataType type = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
  check(api().GetTensorElementType(info.get(), &type));
  // The element type is checked before the data is read as floats.
  if (type != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT) {
    throw OnnxError("output " + outputName + " is not a float tensor");
  }
  size_t count = 0;
  check(api().GetTensorShapeElementCount(info.get(), &count));
  float* data = nullptr;
  check(api().GetTensorMutableData(output.get(), reinterpret_cast<void**>(&data)));
  // The element count is the product of the dimensions; for example, [1, 8, 384] gives 3072. The
  // data is copied out because its buffer belongs to output, which is released when the function
  // returns.
  return std::vector<float>(data, data + count);
}

}  // namespace peltrix::embeddings
