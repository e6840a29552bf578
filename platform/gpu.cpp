// gpu.cpp - device, back buffer, constant buffer, compute pipelines, dispatch,
// clear and read-back. The swap chain lives in gpu_present.cpp.
//
// Every command buffer is submitted and waited for before the call returns, so
// the host may rewrite the constant buffer at any time between calls and the
// back buffer never needs more than one layout (GENERAL).
//
//   1. Results, memory, buffers and images
//   2. Instance, validation messages, device
//   3. Descriptors and first contents
//   4. Commands: begin, submit and wait
//   5. The public calls
#include "platform/gpu.h"

#include <SDL2/SDL_vulkan.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/gpu_internal.h"
#include "platform/spirv_shape.h"

namespace {

// Shared by the back buffer and the warm-up image. PickDevice passes over devices that cannot use
// this format for storage and transfers, so a new format here also changes which devices qualify.
constexpr VkFormat BACK_BUFFER_FORMAT = VK_FORMAT_R8G8B8A8_UNORM;
constexpr VkDeviceSize CONSTANT_BYTES = GPU_CONSTANT_BYTES;
constexpr const char* VALIDATION_LAYER = "VK_LAYER_KHRONOS_validation";
// How long one wait for the device lasts before whileWaiting is called.
constexpr uint64_t WAIT_SLICE_NANOSECONDS = 50'000'000;

// ---- 1. Results, memory, buffers and images

const char* ResultName(VkResult result) {
    switch (result) {
        case VK_SUCCESS: return "VK_SUCCESS";
        case VK_NOT_READY: return "VK_NOT_READY";
        case VK_TIMEOUT: return "VK_TIMEOUT";
        case VK_SUBOPTIMAL_KHR: return "VK_SUBOPTIMAL_KHR";
        case VK_ERROR_OUT_OF_HOST_MEMORY: return "VK_ERROR_OUT_OF_HOST_MEMORY";
        case VK_ERROR_OUT_OF_DEVICE_MEMORY: return "VK_ERROR_OUT_OF_DEVICE_MEMORY";
        case VK_ERROR_INITIALIZATION_FAILED: return "VK_ERROR_INITIALIZATION_FAILED";
        case VK_ERROR_DEVICE_LOST: return "VK_ERROR_DEVICE_LOST";
        case VK_ERROR_MEMORY_MAP_FAILED: return "VK_ERROR_MEMORY_MAP_FAILED";
        case VK_ERROR_LAYER_NOT_PRESENT: return "VK_ERROR_LAYER_NOT_PRESENT";
        case VK_ERROR_EXTENSION_NOT_PRESENT: return "VK_ERROR_EXTENSION_NOT_PRESENT";
        case VK_ERROR_FEATURE_NOT_PRESENT: return "VK_ERROR_FEATURE_NOT_PRESENT";
        case VK_ERROR_INCOMPATIBLE_DRIVER: return "VK_ERROR_INCOMPATIBLE_DRIVER";
        case VK_ERROR_TOO_MANY_OBJECTS: return "VK_ERROR_TOO_MANY_OBJECTS";
        case VK_ERROR_FORMAT_NOT_SUPPORTED: return "VK_ERROR_FORMAT_NOT_SUPPORTED";
        case VK_ERROR_SURFACE_LOST_KHR: return "VK_ERROR_SURFACE_LOST_KHR";
        case VK_ERROR_NATIVE_WINDOW_IN_USE_KHR: return "VK_ERROR_NATIVE_WINDOW_IN_USE_KHR";
        case VK_ERROR_OUT_OF_DATE_KHR: return "VK_ERROR_OUT_OF_DATE_KHR";
        case VK_ERROR_INVALID_SHADER_NV: return "VK_ERROR_INVALID_SHADER_NV";
        default: return "unknown VkResult";
    }
}

// Takes the lowest index that is allowed by typeBits and has all the wanted flags. With typeBits
// 0b0110, type 0 is skipped and types 1 and 2 are tested. A wanted of 0 accepts the first allowed
// type. On false the index is left alone, so a caller can try again with fewer flags.
bool FindMemoryType(const Gpu* gpu, uint32_t typeBits, VkMemoryPropertyFlags wanted, uint32_t& index) {
    for (uint32_t i = 0; i < gpu->memoryProperties.memoryTypeCount; ++i)
        if ((typeBits & (1u << i)) && (gpu->memoryProperties.memoryTypes[i].propertyFlags & wanted) == wanted) {
            index = i;
            return true;
        }
    return false;
}

// Makes a buffer with its own memory, mapped and zeroed. On failure the handles made so far stay
// in out, and the caller has to release them: GpuReadBack does so with FreeBuffer, GpuCreate
// through GpuDestroy.
bool MakeBuffer(Gpu* gpu, VkDeviceSize size, VkBufferUsageFlags usage, GpuBuffer& out, std::string& error) {
    VkBufferCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    info.size = size;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    VkResult r = vkCreateBuffer(gpu->device, &info, nullptr, &out.buffer);
    // The comma expression stores the reason and then yields false. The same form is used for
    // failures throughout these functions.
    if (r != VK_SUCCESS) return error = GpuFailed("vkCreateBuffer", r), false;
    VkMemoryRequirements needs;
    vkGetBufferMemoryRequirements(gpu->device, out.buffer, &needs);
    VkMemoryAllocateInfo alloc{};
    alloc.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    alloc.allocationSize = needs.size;
    // Coherent memory needs no flushes; cached memory reads back faster.
    const VkMemoryPropertyFlags visible = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    // Cached memory is tried first and plain coherent memory second. Coherence is not given up in
    // either case, because nothing here flushes or invalidates mapped ranges.
    if (!FindMemoryType(gpu, needs.memoryTypeBits, visible | VK_MEMORY_PROPERTY_HOST_CACHED_BIT,
                        alloc.memoryTypeIndex) &&
        !FindMemoryType(gpu, needs.memoryTypeBits, visible, alloc.memoryTypeIndex))
        return error = "no host-visible coherent memory for a buffer", false;
    r = vkAllocateMemory(gpu->device, &alloc, nullptr, &out.memory);
    if (r != VK_SUCCESS) return error = GpuFailed("vkAllocateMemory", r), false;
    r = vkBindBufferMemory(gpu->device, out.buffer, out.memory, 0);
    if (r != VK_SUCCESS) return error = GpuFailed("vkBindBufferMemory", r), false;
    // The mapping is kept for the life of the buffer, so later calls just copy through out.mapped.
    // There is no matching unmap because vkFreeMemory ends the mapping itself.
    r = vkMapMemory(gpu->device, out.memory, 0, VK_WHOLE_SIZE, 0, &out.mapped);
    if (r != VK_SUCCESS) return error = GpuFailed("vkMapMemory", r), false;
    // The warm-up dispatch in GpuCreatePipeline counts on this: it runs with warmConstants as they
    // were left here, all zero. The asked-for size is cleared, not needs.size, which may be
    // larger.
    std::memset(out.mapped, 0, static_cast<size_t>(size));
    out.size = size;
    return true;
}

// Copes with a half-made buffer, since null handles are skipped. Resetting the struct makes a
// second call harmless and lets GpuReadBack see that it has to make the buffer again.
void FreeBuffer(Gpu* gpu, GpuBuffer& b) {
    if (b.buffer) vkDestroyBuffer(gpu->device, b.buffer, nullptr);
    if (b.memory) vkFreeMemory(gpu->device, b.memory, nullptr);
    b = GpuBuffer{};
}

// Makes a one-level 2D image with its memory and view. As with MakeBuffer, a failure leaves the
// finished pieces in out for GpuDestroy to release.
bool MakeImage(Gpu* gpu, uint32_t width, uint32_t height, GpuImage& out, std::string& error) {
    VkImageCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = BACK_BUFFER_FORMAT;
    info.extent = {width, height, 1};
    info.mipLevels = 1;
    info.arrayLayers = 1;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    // Storage is for the compute shader's writes, transfer destination for the clears, and
    // transfer source for copying the picture out. PickDevice asks for the matching format
    // features.
    info.usage = VK_IMAGE_USAGE_STORAGE_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    VkResult r = vkCreateImage(gpu->device, &info, nullptr, &out.image);
    if (r != VK_SUCCESS) return error = GpuFailed("vkCreateImage", r), false;
    VkMemoryRequirements needs;
    vkGetImageMemoryRequirements(gpu->device, out.image, &needs);
    VkMemoryAllocateInfo alloc{};
    alloc.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    alloc.allocationSize = needs.size;
    // Device-local memory is a preference. The second call asks for no flags, so it accepts the
    // first type the image allows, and the error is left for an image that allows none.
    if (!FindMemoryType(gpu, needs.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, alloc.memoryTypeIndex) &&
        !FindMemoryType(gpu, needs.memoryTypeBits, 0, alloc.memoryTypeIndex))
        return error = "no memory type for the back buffer", false;
    r = vkAllocateMemory(gpu->device, &alloc, nullptr, &out.memory);
    if (r != VK_SUCCESS) return error = GpuFailed("vkAllocateMemory (image)", r), false;
    r = vkBindImageMemory(gpu->device, out.image, out.memory, 0);
    if (r != VK_SUCCESS) return error = GpuFailed("vkBindImageMemory", r), false;

    VkImageViewCreateInfo view{};
    view.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    view.image = out.image;
    view.viewType = VK_IMAGE_VIEW_TYPE_2D;
    view.format = BACK_BUFFER_FORMAT;
    view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    r = vkCreateImageView(gpu->device, &view, nullptr, &out.view);
    if (r != VK_SUCCESS) return error = GpuFailed("vkCreateImageView", r), false;
    return true;
}

// The view refers to the image and the image to its memory, so they are released in that order.
void FreeImage(Gpu* gpu, GpuImage& image) {
    if (image.view) vkDestroyImageView(gpu->device, image.view, nullptr);
    if (image.image) vkDestroyImage(gpu->device, image.image, nullptr);
    if (image.memory) vkFreeMemory(gpu->device, image.memory, nullptr);
    image = GpuImage{};
}

// ---- 2. Instance, validation messages, device

bool HasLayer(const char* name) {
    // The first call asks for the count and the second fills the list. If the list grew in
    // between, the second gives VK_INCOMPLETE, which counts here as the layer being absent. If it
    // shrank, the leftover entries have empty names and match nothing.
    uint32_t count = 0;
    if (vkEnumerateInstanceLayerProperties(&count, nullptr) != VK_SUCCESS) return false;
    std::vector<VkLayerProperties> layers(count);
    if (vkEnumerateInstanceLayerProperties(&count, layers.data()) != VK_SUCCESS) return false;
    for (const auto& layer : layers)
        if (std::strcmp(layer.layerName, name) == 0) return true;
    return false;
}

// Prints one validation message on one line, and counts it.
VKAPI_ATTR VkBool32 VKAPI_CALL ReportValidationMessage(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                       VkDebugUtilsMessageTypeFlagsEXT,
                                                       const VkDebugUtilsMessengerCallbackDataEXT* data,
                                                       void* user) {
    // The user pointer is the Gpu that MessengerInfo put into pUserData. The callback runs on
    // whichever thread made the Vulkan call, so it can come from a thread other than the one that
    // created the Gpu.
    ++static_cast<Gpu*>(user)->validationMessages;
    std::string text = data && data->pMessage ? data->pMessage : "(no text)";
    for (char& c : text)
        if (c == '\n') c = ' ';
    // MessengerInfo subscribes to warnings and errors alone, so what is not an error here is a
    // warning. A further severity added there would need a name here.
    const char* kind = (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT) ? "error" : "warning";
    std::fprintf(stderr, "vulkan validation %s: %s\n", kind, text.c_str());
    // VK_FALSE lets the Vulkan call that caused the message go on. VK_TRUE would make the layer
    // abort it.
    return VK_FALSE;
}

// MakeInstance uses the result twice: chained to the instance's create info and for the lasting
// messenger. The Gpu must outlive the instance because the callback writes through it, which is
// why GpuDestroy deletes it last.
VkDebugUtilsMessengerCreateInfoEXT MessengerInfo(Gpu* gpu) {
    VkDebugUtilsMessengerCreateInfoEXT info{};
    info.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT;
    info.messageSeverity =
        VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    // Misuse only: not the loader's notes on the environment, nor performance
    // advice (the back buffer stays in GENERAL layout on purpose).
    info.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT;
    info.pfnUserCallback = ReportValidationMessage;
    info.pUserData = gpu;
    return info;
}

// The loader's own way to switch a layer on for any program:
// VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation.
bool ValidationAskedFromOutside() {
    const char* layers = std::getenv("VK_INSTANCE_LAYERS");
    // A substring search, because the variable may hold a list of several layers.
    return layers != nullptr && std::strstr(layers, VALIDATION_LAYER) != nullptr;
}

// Creates the instance with the extensions the window needs and, where validation is asked for and
// installed, the layer and its messenger. gpu->window must be set before the call. Without a
// window no surface extensions are asked for, so the rest can run offscreen.
bool MakeInstance(Gpu* gpu, bool validation, std::string& error) {
    std::vector<const char*> extensions;
    if (gpu->window) {
        unsigned int count = 0;
        // With a null list SDL just reports the count. The second call then fills the list, which
        // has to have that size by then.
        if (!SDL_Vulkan_GetInstanceExtensions(gpu->window, &count, nullptr))
            return error = std::string("SDL_Vulkan_GetInstanceExtensions failed: ") + SDL_GetError(), false;
        extensions.resize(count);
        if (!SDL_Vulkan_GetInstanceExtensions(gpu->window, &count, extensions.data()))
            return error = std::string("SDL_Vulkan_GetInstanceExtensions failed: ") + SDL_GetError(), false;
    }
    std::vector<const char*> layers;
    // The layer is a development aid: where it is not installed, run without it.
    const bool validating = (validation || ValidationAskedFromOutside()) && HasLayer(VALIDATION_LAYER);
    if (validating) {
        layers.push_back(VALIDATION_LAYER);
        extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);  // the layer provides it
    }
    VkApplicationInfo app{};
    app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    app.pApplicationName = "intro";
    app.apiVersion = VK_API_VERSION_1_0;
    // Also reports on the instance's own creation and destruction.
    const VkDebugUtilsMessengerCreateInfoEXT messengerInfo = MessengerInfo(gpu);
    VkInstanceCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    // A messenger can be created only from a finished instance, so without this link the messages
    // from vkCreateInstance and vkDestroyInstance would be lost.
    info.pNext = validating ? &messengerInfo : nullptr;
    info.pApplicationInfo = &app;
    info.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
    info.ppEnabledExtensionNames = extensions.data();
    info.enabledLayerCount = static_cast<uint32_t>(layers.size());
    info.ppEnabledLayerNames = layers.data();
    VkResult r = vkCreateInstance(&info, nullptr, &gpu->instance);
    // Gets a text of its own because a machine without a Vulkan driver fails here, and the bare
    // result name would not tell the user what is lacking.
    if (r == VK_ERROR_INCOMPATIBLE_DRIVER)
        return error = "no graphics device found: no Vulkan driver is installed (vkCreateInstance: " +
                       std::string(ResultName(r)) + ")",
               false;
    if (r != VK_SUCCESS) return error = GpuFailed("vkCreateInstance", r), false;
    if (validating) {
        // The function belongs to an extension, so its address is fetched from the instance
        // instead of being linked against. GpuDestroy does the same for its counterpart.
        const auto create = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
            vkGetInstanceProcAddr(gpu->instance, "vkCreateDebugUtilsMessengerEXT"));
        if (create == nullptr) return error = "the validation layer offers no messenger", false;
        r = create(gpu->instance, &messengerInfo, nullptr, &gpu->messenger);
        if (r != VK_SUCCESS) return error = GpuFailed("vkCreateDebugUtilsMessengerEXT", r), false;
    }
    return true;
}

// Orders devices for PickDevice, higher being better. An unknown type ranks 0, which still beats
// the starting value of -1, so such a device is taken when nothing better qualifies.
int DeviceTypeRank(VkPhysicalDeviceType type) {
    switch (type) {
        case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: return 4;
        case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: return 3;
        case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU: return 2;
        case VK_PHYSICAL_DEVICE_TYPE_CPU: return 1;
        default: return 0;
    }
}

// Works like HasLayer: a result other than VK_SUCCESS counts as the extension being absent, so
// PickDevice passes over the device instead of failing altogether.
bool HasDeviceExtension(VkPhysicalDevice device, const char* name) {
    uint32_t count = 0;
    if (vkEnumerateDeviceExtensionProperties(device, nullptr, &count, nullptr) != VK_SUCCESS) return false;
    std::vector<VkExtensionProperties> extensions(count);
    if (vkEnumerateDeviceExtensionProperties(device, nullptr, &count, extensions.data()) != VK_SUCCESS) return false;
    for (const auto& e : extensions)
        if (std::strcmp(e.extensionName, name) == 0) return true;
    return false;
}

// A queue family that computes and blits (graphics), and presents to the
// surface where there is one. Returns false when the device has none.
bool FindQueueFamily(const Gpu* gpu, VkPhysicalDevice device, uint32_t& family) {
    uint32_t count = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(device, &count, nullptr);
    std::vector<VkQueueFamilyProperties> families(count);
    vkGetPhysicalDeviceQueueFamilyProperties(device, &count, families.data());
    const VkQueueFlags needed = VK_QUEUE_COMPUTE_BIT | VK_QUEUE_GRAPHICS_BIT;
    for (uint32_t i = 0; i < count; ++i) {
        if ((families[i].queueFlags & needed) != needed) continue;
        // The answer depends on the surface, so GpuCreate must make it before picking a device. A
        // failed query counts as a family that cannot present.
        if (gpu->surface) {
            VkBool32 presents = VK_FALSE;
            if (vkGetPhysicalDeviceSurfaceSupportKHR(device, i, gpu->surface, &presents) != VK_SUCCESS) continue;
            if (!presents) continue;
        }
        // The first family that fits is taken. One family does all the work, so images and buffers
        // can be created with exclusive sharing and need no ownership transfers between queues.
        family = i;
        return true;
    }
    return false;
}

// Chooses the best-ranked device that can do the whole job and records it with its properties,
// queue family and memory types. MakeDevice, MakeBuffer and MakeImage all read what is stored
// here.
bool PickDevice(Gpu* gpu, std::string& error) {
    uint32_t count = 0;
    VkResult r = vkEnumeratePhysicalDevices(gpu->instance, &count, nullptr);
    if (r != VK_SUCCESS) return error = GpuFailed("vkEnumeratePhysicalDevices", r), false;
    if (count == 0) return error = "no graphics device found: the Vulkan driver lists no device", false;
    std::vector<VkPhysicalDevice> devices(count);
    r = vkEnumeratePhysicalDevices(gpu->instance, &count, devices.data());
    // VK_INCOMPLETE means that more devices turned up after the count was taken. The ones already
    // in the list are still usable, so it is not treated as a failure.
    if (r != VK_SUCCESS && r != VK_INCOMPLETE) return error = GpuFailed("vkEnumeratePhysicalDevices", r), false;

    int bestRank = -1;
    for (VkPhysicalDevice device : devices) {
        VkPhysicalDeviceProperties props;
        vkGetPhysicalDeviceProperties(device, &props);
        VkFormatProperties format;
        vkGetPhysicalDeviceFormatProperties(device, BACK_BUFFER_FORMAT, &format);
        const VkFormatFeatureFlags needed =
            VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT | VK_FORMAT_FEATURE_TRANSFER_SRC_BIT | VK_FORMAT_FEATURE_TRANSFER_DST_BIT;
        uint32_t family = 0;
        // These three tests come before the ranking, so a powerful device that lacks a needed
        // feature loses to a weaker one that has them all.
        if ((format.optimalTilingFeatures & needed) != needed) continue;
        if (!FindQueueFamily(gpu, device, family)) continue;
        if (gpu->surface && !HasDeviceExtension(device, VK_KHR_SWAPCHAIN_EXTENSION_NAME)) continue;
        const int rank = DeviceTypeRank(props.deviceType);
        // The comparison is strict, so among equals the first one listed wins. With an integrated
        // device (3) followed by two discrete ones (4 and 4), the best rank goes from -1 to 3 to
        // 4, and the second device in the list is kept.
        if (rank > bestRank) {
            bestRank = rank;
            gpu->physical = device;
            gpu->properties = props;
            gpu->queueFamily = family;
            // Vulkan allows a blit with linear filtering only from a format that has this feature,
            // so the answer is kept along with the device it belongs to.
            gpu->blitLinear = (format.optimalTilingFeatures & VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT) != 0;
        }
    }
    if (!gpu->physical)
        return error = gpu->surface ? "no graphics device can compute into an rgba8 image and present to this window"
                                    : "no graphics device can compute into an rgba8 image",
               false;
    // FindMemoryType searches this table, so it has to be filled before the first buffer or image
    // is made.
    vkGetPhysicalDeviceMemoryProperties(gpu->physical, &gpu->memoryProperties);
    return true;
}

// Makes the device with one queue, one command buffer and one fence. Since there is a single set
// of them, one piece of work at a time can be recorded or running, and the public calls take turns
// through commandsInUse.
bool MakeDevice(Gpu* gpu, std::string& error) {
    const float priority = 1.0f;
    VkDeviceQueueCreateInfo queue{};
    queue.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    queue.queueFamilyIndex = gpu->queueFamily;
    queue.queueCount = 1;
    queue.pQueuePriorities = &priority;
    const char* swapchainExtension = VK_KHR_SWAPCHAIN_EXTENSION_NAME;
    VkDeviceCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    info.queueCreateInfoCount = 1;
    info.pQueueCreateInfos = &queue;
    // PickDevice has checked for this extension under the same condition. Without a surface it is
    // neither checked for nor enabled.
    if (gpu->surface) {
        info.enabledExtensionCount = 1;
        info.ppEnabledExtensionNames = &swapchainExtension;
    }
    VkResult r = vkCreateDevice(gpu->physical, &info, nullptr, &gpu->device);
    if (r != VK_SUCCESS) return error = GpuFailed("vkCreateDevice", r), false;
    vkGetDeviceQueue(gpu->device, gpu->queueFamily, 0, &gpu->queue);

    VkCommandPoolCreateInfo pool{};
    pool.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    // GpuBeginCommands resets the command buffer by itself, which Vulkan permits only for a pool
    // created with this flag.
    pool.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    pool.queueFamilyIndex = gpu->queueFamily;
    r = vkCreateCommandPool(gpu->device, &pool, nullptr, &gpu->commandPool);
    if (r != VK_SUCCESS) return error = GpuFailed("vkCreateCommandPool", r), false;
    VkCommandBufferAllocateInfo alloc{};
    alloc.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    alloc.commandPool = gpu->commandPool;
    alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    alloc.commandBufferCount = 1;
    r = vkAllocateCommandBuffers(gpu->device, &alloc, &gpu->commands);
    if (r != VK_SUCCESS) return error = GpuFailed("vkAllocateCommandBuffers", r), false;
    // The fence starts unsignalled. Were it created signalled, it could not be handed to the first
    // submission.
    VkFenceCreateInfo fence{};
    fence.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    r = vkCreateFence(gpu->device, &fence, nullptr, &gpu->done);
    if (r != VK_SUCCESS) return error = GpuFailed("vkCreateFence", r), false;
    return true;
}

// ---- 3. Descriptors and first contents

void WriteDescriptorSet(Gpu* gpu, VkDescriptorSet set, const GpuBuffer& constants, const GpuImage& image) {
    VkDescriptorBufferInfo bufferInfo{constants.buffer, 0, CONSTANT_BYTES};
    // A storage image takes no sampler. The layout must be the one the image is in when the shader
    // runs, and PrepareImages moves both images into GENERAL before the first dispatch.
    VkDescriptorImageInfo imageInfo{VK_NULL_HANDLE, image.view, VK_IMAGE_LAYOUT_GENERAL};
    VkWriteDescriptorSet writes[2]{};
    writes[0].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    writes[0].dstSet = set;
    writes[0].dstBinding = GPU_CONSTANTS_BINDING;
    writes[0].descriptorCount = 1;
    writes[0].descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    writes[0].pBufferInfo = &bufferInfo;
    writes[1].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    writes[1].dstSet = set;
    writes[1].dstBinding = GPU_IMAGE_BINDING;
    writes[1].descriptorCount = 1;
    writes[1].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
    writes[1].pImageInfo = &imageInfo;
    vkUpdateDescriptorSets(gpu->device, 2, writes, 0, nullptr);
}

// Makes the layout shared by all the pipelines and the two sets that fit it. The images and
// constant buffers must already exist, because their handles are written into the sets at the end.
bool MakeDescriptors(Gpu* gpu, std::string& error) {
    VkDescriptorSetLayoutBinding bindings[2]{};
    // A shader must declare its constants and its output image at these two binding numbers.
    // WriteDescriptorSet uses the same constants, so the layout and the sets cannot drift apart.
    bindings[0] = {GPU_CONSTANTS_BINDING, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr};
    bindings[1] = {GPU_IMAGE_BINDING, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr};
    VkDescriptorSetLayoutCreateInfo layout{};
    layout.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    layout.bindingCount = 2;
    layout.pBindings = bindings;
    VkResult r = vkCreateDescriptorSetLayout(gpu->device, &layout, nullptr, &gpu->setLayout);
    if (r != VK_SUCCESS) return error = GpuFailed("vkCreateDescriptorSetLayout", r), false;

    VkPipelineLayoutCreateInfo pipelineLayout{};
    pipelineLayout.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    pipelineLayout.setLayoutCount = 1;
    pipelineLayout.pSetLayouts = &gpu->setLayout;
    r = vkCreatePipelineLayout(gpu->device, &pipelineLayout, nullptr, &gpu->pipelineLayout);
    if (r != VK_SUCCESS) return error = GpuFailed("vkCreatePipelineLayout", r), false;

    // Two sets with one descriptor of each type need two uniform buffers and two storage images. A
    // third set would need maxSets and both counts raised.
    VkDescriptorPoolSize sizes[2] = {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 2}, {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 2}};
    VkDescriptorPoolCreateInfo pool{};
    pool.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    pool.maxSets = 2;
    pool.poolSizeCount = 2;
    pool.pPoolSizes = sizes;
    r = vkCreateDescriptorPool(gpu->device, &pool, nullptr, &gpu->descriptorPool);
    if (r != VK_SUCCESS) return error = GpuFailed("vkCreateDescriptorPool", r), false;

    VkDescriptorSetLayout layouts[2] = {gpu->setLayout, gpu->setLayout};
    VkDescriptorSet sets[2];
    VkDescriptorSetAllocateInfo alloc{};
    alloc.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    alloc.descriptorPool = gpu->descriptorPool;
    alloc.descriptorSetCount = 2;
    alloc.pSetLayouts = layouts;
    r = vkAllocateDescriptorSets(gpu->device, &alloc, sets);
    if (r != VK_SUCCESS) return error = GpuFailed("vkAllocateDescriptorSets", r), false;
    gpu->set = sets[0];
    // The warm-up set has a buffer and an image of its own, so building a pipeline changes neither
    // the picture in the back buffer nor the constants set by the host.
    gpu->warmSet = sets[1];
    WriteDescriptorSet(gpu, gpu->set, gpu->constants, gpu->backBuffer);
    WriteDescriptorSet(gpu, gpu->warmSet, gpu->warmConstants, gpu->warmImage);
    return true;
}

// Moves both images into GENERAL, where they stay, and clears them to black.
bool PrepareImages(Gpu* gpu, std::string& error) {
    if (!GpuBeginCommands(gpu, error)) return false;
    VkImageMemoryBarrier barriers[2]{};
    const VkImage images[2] = {gpu->backBuffer.image, gpu->warmImage.image};
    for (int i = 0; i < 2; ++i) {
        barriers[i].sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
        barriers[i].dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        // Coming from UNDEFINED lets the driver discard what the memory held, so the contents are
        // unknown until the clear below has run.
        barriers[i].oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        barriers[i].newLayout = VK_IMAGE_LAYOUT_GENERAL;
        barriers[i].srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barriers[i].dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barriers[i].image = images[i];
        barriers[i].subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    }
    // Nothing earlier has touched these images, so there is nothing to wait for on the source
    // side. The transfer stage on the other side holds the clears back until the layout change is
    // done.
    vkCmdPipelineBarrier(gpu->commands, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0,
                         nullptr, 0, nullptr, 2, barriers);
    const VkClearColorValue black{};
    const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    for (VkImage image : images)
        vkCmdClearColorImage(gpu->commands, image, VK_IMAGE_LAYOUT_GENERAL, &black, 1, &range);
    return GpuSubmitAndWait(gpu, VK_NULL_HANDLE, 0, VK_NULL_HANDLE, error);
}

// ---- 4. Commands: begin, submit and wait

// Makes every earlier write (shader, transfer) visible to every later access.
void FullBarrier(VkCommandBuffer cb) {
    VkMemoryBarrier barrier{};
    barrier.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
    barrier.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT | VK_ACCESS_TRANSFER_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT | VK_ACCESS_TRANSFER_READ_BIT |
                            VK_ACCESS_TRANSFER_WRITE_BIT | VK_ACCESS_UNIFORM_READ_BIT;
    vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 1, &barrier,
                         0, nullptr, 0, nullptr);
}

// Ends the recording and hands it to the queue with the fence that WaitForDevice waits on. Either
// semaphore may be null and is then left out. The waitStage matters only together with a wait
// semaphore.
bool Submit(Gpu* gpu, VkSemaphore wait, VkPipelineStageFlags waitStage, VkSemaphore signal, std::string& error) {
    VkResult r = vkEndCommandBuffer(gpu->commands);
    if (r != VK_SUCCESS) return error = GpuFailed("vkEndCommandBuffer", r), false;
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &gpu->commands;
    if (wait) {
        submit.waitSemaphoreCount = 1;
        submit.pWaitSemaphores = &wait;
        submit.pWaitDstStageMask = &waitStage;
    }
    if (signal) {
        submit.signalSemaphoreCount = 1;
        submit.pSignalSemaphores = &signal;
    }
    r = vkQueueSubmit(gpu->queue, 1, &submit, gpu->done);
    if (r != VK_SUCCESS) return error = GpuFailed("vkQueueSubmit", r), false;
    return true;
}

// The fence is waited for in slices so that whileWaiting and abandonWait run
// now and then, and reset for the next submission.
bool WaitForDevice(Gpu* gpu, std::string& error) {
    // The callback runs only on the thread that called GpuCreate. A pipeline built on another
    // thread waits without calling it.
    const bool callBack = gpu->whileWaiting != nullptr && std::this_thread::get_id() == gpu->owner;
    // Slicing is needed just when there is something to call between slices. Otherwise one
    // unlimited wait does. With callbacks that take no time, work of 180 ms times out at 50, 100
    // and 150 ms and ends during the fourth wait.
    const uint64_t slice = callBack || gpu->abandonWait != nullptr ? WAIT_SLICE_NANOSECONDS : UINT64_MAX;
    VkResult r;
    while ((r = vkWaitForFences(gpu->device, 1, &gpu->done, VK_TRUE, slice)) == VK_TIMEOUT) {
        if (callBack) gpu->whileWaiting();
        if (gpu->abandonWait != nullptr && gpu->abandonWait()) {
            // The flag is not cleared again. The fence is still unreset and the command buffer may
            // still be running, so from here on GpuBeginCommands refuses new work and GpuDestroy
            // leaves the objects alone.
            gpu->abandoned = true;
            return error = "the wait for the device was abandoned", false;
        }
    }
    if (r != VK_SUCCESS) return error = GpuFailed("vkWaitForFences", r), false;
    // A fence has to be unsignalled when it is submitted again, so leaving this out would make the
    // next vkQueueSubmit invalid.
    r = vkResetFences(gpu->device, 1, &gpu->done);
    if (r != VK_SUCCESS) return error = GpuFailed("vkResetFences", r), false;
    return true;
}

}  // namespace

std::string GpuFailed(const char* call, VkResult result) {
    return std::string(call) + " failed: " + ResultName(result);
}

// Starts a new recording in the one command buffer, so the caller must hold commandsInUse.
// PrepareImages goes without the lock because GpuCreate has not yet handed the Gpu to anyone.
bool GpuBeginCommands(Gpu* gpu, std::string& error) {
    // The one command buffer may still be running the abandoned work.
    if (gpu->abandoned) return error = "the device is still at work that was abandoned", false;
    // Resetting is permitted only when the buffer is no longer running, which holds because
    // earlier submissions were waited for or have set abandoned.
    VkResult r = vkResetCommandBuffer(gpu->commands, 0);
    if (r != VK_SUCCESS) return error = GpuFailed("vkResetCommandBuffer", r), false;
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    r = vkBeginCommandBuffer(gpu->commands, &begin);
    if (r != VK_SUCCESS) return error = GpuFailed("vkBeginCommandBuffer", r), false;
    // Placed at the head of each recording, so a dispatch, clear or copy sees what the previous
    // submission wrote.
    FullBarrier(gpu->commands);
    return true;
}

bool GpuSubmitAndWait(Gpu* gpu, VkSemaphore wait, VkPipelineStageFlags waitStage, VkSemaphore signal,
                      std::string& error) {
    // If the submission failed, the wait is skipped: the fence would not be signalled, and the
    // wait would not end.
    return Submit(gpu, wait, waitStage, signal, error) && WaitForDevice(gpu, error);
}

// ---- 5. The public calls

Gpu* GpuCreate(const GpuDesc& desc, std::string& error) {
    // Checked before anything is created, so the sizes can later be cast to unsigned without
    // changing their value.
    if (desc.width <= 0 || desc.height <= 0) {
        error = "back buffer size " + std::to_string(desc.width) + "x" + std::to_string(desc.height) +
                " is not positive";
        return nullptr;
    }
    Gpu* gpu = new Gpu;
    gpu->width = desc.width;
    gpu->height = desc.height;
    gpu->window = desc.window;
    gpu->whileWaiting = desc.whileWaiting;
    gpu->abandonWait = desc.abandonWait;
    // WaitForDevice compares against this thread before it calls whileWaiting, so GpuCreate should
    // be called from the thread on which that callback may run.
    gpu->owner = std::this_thread::get_id();

    // Serves each step below, however far creation has come: GpuDestroy releases the handles that
    // are set and skips the null ones.
    const auto fail = [&](const std::string& why) -> Gpu* {
        error = why;
        GpuDestroy(gpu);
        return nullptr;
    };
    std::string why;
    if (!MakeInstance(gpu, desc.validation, why)) return fail(why);
    // Comes after the instance, which the surface belongs to, and before PickDevice, which uses
    // the surface to judge queue families and extensions.
    if (gpu->window && !SDL_Vulkan_CreateSurface(gpu->window, gpu->instance, &gpu->surface))
        return fail(std::string("SDL_Vulkan_CreateSurface failed: ") + SDL_GetError());
    if (!PickDevice(gpu, why)) return fail(why);
    const uint32_t maxSize = gpu->properties.limits.maxImageDimension2D;
    if (static_cast<uint32_t>(desc.width) > maxSize || static_cast<uint32_t>(desc.height) > maxSize)
        return fail("back buffer size " + std::to_string(desc.width) + "x" + std::to_string(desc.height) +
                    " exceeds the device's limit of " + std::to_string(maxSize));
    if (!MakeDevice(gpu, why)) return fail(why);
    // The order from here on matters. The images and buffers come first because MakeDescriptors
    // writes their handles into the sets, and PrepareImages needs both images and the command
    // buffer from MakeDevice.
    if (!MakeImage(gpu, desc.width, desc.height, gpu->backBuffer, why)) return fail(why);
    if (!MakeImage(gpu, desc.width, desc.height, gpu->warmImage, why)) return fail(why);
    if (!MakeBuffer(gpu, CONSTANT_BYTES, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, gpu->constants, why)) return fail(why);
    if (!MakeBuffer(gpu, CONSTANT_BYTES, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, gpu->warmConstants, why))
        return fail(why);
    if (!MakeDescriptors(gpu, why)) return fail(why);
    if (!PrepareImages(gpu, why)) return fail(why);
    if (gpu->window && !GpuPresentInit(gpu, why)) return fail(why);
    return gpu;
}

void GpuDestroy(Gpu* gpu) {
    // Taking apart a device at work would wait for it, or free what it uses.
    if (!gpu || gpu->abandoned) return;
    // The device is null when creation failed before or in vkCreateDevice. Then there is nothing
    // in this block to release, and just the surface, the messenger and the instance are left.
    if (gpu->device) {
        // Its result changes nothing: a lost device is taken apart all the same.
        vkDeviceWaitIdle(gpu->device);
        // Runs while the device still exists and before the surface goes. It is also reached
        // without a window or after a failed start, so it has to cope with presentation that was
        // not set up.
        GpuPresentShutdown(gpu);
        // Slots emptied by GpuDestroyPipeline hold null, which vkDestroyPipeline ignores.
        for (VkPipeline p : gpu->pipelines) vkDestroyPipeline(gpu->device, p, nullptr);
        // Destroying the pool frees both sets with it, so they are not released one by one. The
        // command buffer goes the same way with its command pool.
        if (gpu->descriptorPool) vkDestroyDescriptorPool(gpu->device, gpu->descriptorPool, nullptr);
        if (gpu->pipelineLayout) vkDestroyPipelineLayout(gpu->device, gpu->pipelineLayout, nullptr);
        if (gpu->setLayout) vkDestroyDescriptorSetLayout(gpu->device, gpu->setLayout, nullptr);
        FreeBuffer(gpu, gpu->readBack);
        FreeBuffer(gpu, gpu->warmConstants);
        FreeBuffer(gpu, gpu->constants);
        FreeImage(gpu, gpu->warmImage);
        FreeImage(gpu, gpu->backBuffer);
        if (gpu->done) vkDestroyFence(gpu->device, gpu->done, nullptr);
        if (gpu->commandPool) vkDestroyCommandPool(gpu->device, gpu->commandPool, nullptr);
        vkDestroyDevice(gpu->device, nullptr);
    }
    // The surface and the messenger are children of the instance and must be gone before it is
    // destroyed.
    if (gpu->surface) vkDestroySurfaceKHR(gpu->instance, gpu->surface, nullptr);
    if (gpu->messenger) {
        const auto destroy = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
            vkGetInstanceProcAddr(gpu->instance, "vkDestroyDebugUtilsMessengerEXT"));
        if (destroy) destroy(gpu->instance, gpu->messenger, nullptr);
    }
    if (gpu->instance) vkDestroyInstance(gpu->instance, nullptr);
    delete gpu;
}

// The text lies inside the Gpu, so the pointer must not be used after GpuDestroy.
const char* GpuDeviceName(const Gpu* gpu) { return gpu->properties.deviceName; }

uint32_t GpuValidationMessages(const Gpu* gpu) { return gpu->validationMessages.load(); }

namespace {

// A module the device cannot run is refused here with a reason: some drivers
// crash on it rather than fail.
bool FitsTheDevice(const VkPhysicalDeviceLimits& limits, const uint32_t* spirv, size_t wordCount,
                   std::string& error) {
    ComputeShape shape;
    if (!ReadComputeShape(spirv, wordCount, shape, error)) return false;
    const uint32_t* size = shape.localSize;
    const std::string group =
        std::to_string(size[0]) + "x" + std::to_string(size[1]) + "x" + std::to_string(size[2]);
    // The first factor is widened so that the product is formed in 64 bits. A group of
    // 2048x2048x2048 has 2^33 threads, which would wrap to 0 in 32 bits.
    const uint64_t threads = uint64_t{size[0]} * size[1] * size[2];
    if (threads == 0) return error = "the module sets no thread-group size", false;
    for (int axis = 0; axis < 3; ++axis)
        if (size[axis] > limits.maxComputeWorkGroupSize[axis])
            return error = "thread group " + group + " is larger than the device's " +
                           std::to_string(limits.maxComputeWorkGroupSize[0]) + "x" +
                           std::to_string(limits.maxComputeWorkGroupSize[1]) + "x" +
                           std::to_string(limits.maxComputeWorkGroupSize[2]),
                   false;
    // A limit of its own besides the one per axis. With 128 allowed per axis and 1024 in total, a
    // 64x64x1 group passes the loop above but is refused here for its 4096 threads.
    if (threads > limits.maxComputeWorkGroupInvocations)
        return error = "thread group " + group + " has " + std::to_string(threads) +
                       " threads; the device runs at most " +
                       std::to_string(limits.maxComputeWorkGroupInvocations),
               false;
    if (shape.groupSharedBytes > limits.maxComputeSharedMemorySize)
        return error = "groupshared variables of " + std::to_string(shape.groupSharedBytes) +
                       " bytes; the device has " + std::to_string(limits.maxComputeSharedMemorySize),
               false;
    return true;
}

}  // namespace

// Returns the index of the new pipeline in gpu->pipelines, starting at 0, or -1 with a reason.
// Compilation happens before the lock is taken, so another thread can go on dispatching meanwhile.
// The lock is held for the warm-up and for adding the pipeline to the list.
int GpuCreatePipeline(Gpu* gpu, const uint32_t* spirv, size_t wordCount, const char* entry, std::string& error) {
    // A SPIR-V header is five words long, so anything shorter cannot be a module.
    if (!spirv || wordCount < 5 || !entry) {
        error = "no SPIR-V code or no entry point given";
        return -1;
    }
    if (!FitsTheDevice(gpu->properties.limits, spirv, wordCount, error)) return -1;
    VkShaderModuleCreateInfo moduleInfo{};
    moduleInfo.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    moduleInfo.codeSize = wordCount * sizeof(uint32_t);
    moduleInfo.pCode = spirv;
    VkShaderModule module = VK_NULL_HANDLE;
    VkResult r = vkCreateShaderModule(gpu->device, &moduleInfo, nullptr, &module);
    if (r != VK_SUCCESS) {
        error = GpuFailed("vkCreateShaderModule", r);
        return -1;
    }
    VkComputePipelineCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
    info.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    info.stage.module = module;
    info.stage.pName = entry;
    // All pipelines share this layout, so each of them can run with the warm-up set and with the
    // real one.
    info.layout = gpu->pipelineLayout;
    VkPipeline pipeline = VK_NULL_HANDLE;
    r = vkCreateComputePipelines(gpu->device, VK_NULL_HANDLE, 1, &info, nullptr, &pipeline);
    // The module is not needed once the pipeline call has returned. Destroying it before the
    // result is tested covers success and failure alike.
    vkDestroyShaderModule(gpu->device, module, nullptr);
    if (r != VK_SUCCESS) {
        error = GpuFailed("vkCreateComputePipelines", r);
        return -1;
    }

    // Drivers that compile at the first dispatch (Mesa's CPU driver does) do it
    // here: one group into the warm-up image, with zero constants, so the first
    // frame that uses the pipeline does not stall.
    std::lock_guard<std::mutex> lock(gpu->commandsInUse);
    std::string why;
    if (!GpuBeginCommands(gpu, why)) {
        vkDestroyPipeline(gpu->device, pipeline, nullptr);
        error = why;
        return -1;
    }
    vkCmdBindPipeline(gpu->commands, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline);
    vkCmdBindDescriptorSets(gpu->commands, VK_PIPELINE_BIND_POINT_COMPUTE, gpu->pipelineLayout, 0, 1,
                            &gpu->warmSet, 0, nullptr);
    vkCmdDispatch(gpu->commands, 1, 1, 1);
    if (!GpuSubmitAndWait(gpu, VK_NULL_HANDLE, 0, VK_NULL_HANDLE, why)) {
        vkDestroyPipeline(gpu->device, pipeline, nullptr);
        error = "the warm-up dispatch of the new pipeline failed: " + why;
        return -1;
    }
    // Added after the warm-up has succeeded, so a pipeline that failed it gets no index. The lock
    // is still held because growing the vector may move it while GpuDispatch wants to read it.
    gpu->pipelines.push_back(pipeline);
    return static_cast<int>(gpu->pipelines.size()) - 1;
}

void GpuDestroyPipeline(Gpu* gpu, int pipeline) {
    std::lock_guard<std::mutex> lock(gpu->commandsInUse);  // every dispatch has been waited for
    if (pipeline < 0 || pipeline >= static_cast<int>(gpu->pipelines.size())) return;
    if (gpu->pipelines[pipeline] != VK_NULL_HANDLE) vkDestroyPipeline(gpu->device, gpu->pipelines[pipeline], nullptr);
    // The slot is emptied and not erased, so the other indices keep their meaning: after
    // destroying 1 of 0, 1 and 2, pipeline 2 is still 2 and a dispatch of 1 is refused. Destroying
    // a pipeline twice does nothing the second time.
    gpu->pipelines[pipeline] = VK_NULL_HANDLE;
}

// Replaces the whole constant block: a longer input is cut off and a shorter one is filled up with
// zeros, so no values from an earlier block remain. It takes no lock, so the caller must not run
// it while a dispatch is under way, since the shader reads this same memory. The next submission
// makes the new bytes visible to the device.
void GpuSetConstants(Gpu* gpu, const void* block, size_t bytes) {
    bytes = std::min<size_t>(bytes, CONSTANT_BYTES);
    std::memcpy(gpu->constants.mapped, block, bytes);
    std::memset(static_cast<uint8_t*>(gpu->constants.mapped) + bytes, 0, CONSTANT_BYTES - bytes);
}

bool GpuDispatch(Gpu* gpu, int pipeline, uint32_t groupsX, uint32_t groupsY, uint32_t groupsZ, std::string& error) {
    std::lock_guard<std::mutex> lock(gpu->commandsInUse);
    // Tested under the lock because GpuCreatePipeline and GpuDestroyPipeline change the list on
    // whichever thread calls them.
    if (pipeline < 0 || pipeline >= static_cast<int>(gpu->pipelines.size()))
        return error = "dispatch of unknown pipeline " + std::to_string(pipeline), false;
    if (gpu->pipelines[pipeline] == VK_NULL_HANDLE)
        return error = "dispatch of destroyed pipeline " + std::to_string(pipeline), false;
    if (!GpuBeginCommands(gpu, error)) return false;
    vkCmdBindPipeline(gpu->commands, VK_PIPELINE_BIND_POINT_COMPUTE, gpu->pipelines[pipeline]);
    // This set holds the host's constants and the back buffer, in contrast to the warm-up set used
    // in GpuCreatePipeline.
    vkCmdBindDescriptorSets(gpu->commands, VK_PIPELINE_BIND_POINT_COMPUTE, gpu->pipelineLayout, 0, 1, &gpu->set, 0,
                            nullptr);
    vkCmdDispatch(gpu->commands, groupsX, groupsY, groupsZ);
    // Returns after the device has finished, so on success the back buffer holds the complete
    // result.
    return GpuSubmitAndWait(gpu, VK_NULL_HANDLE, 0, VK_NULL_HANDLE, error);
}

bool GpuClear(Gpu* gpu, uint32_t rgba, std::string& error) {
    std::lock_guard<std::mutex> lock(gpu->commandsInUse);
    if (!GpuBeginCommands(gpu, error)) return false;
    // rgba holds red in its low byte, as the bytes lie in memory.
    VkClearColorValue colour;
    // Each turn takes the next higher byte and scales it to 0..1. For 0xff0080ff red is 0xff or
    // 1.0, green is 0x80 or about 0.502, blue is 0 and alpha is 1.0.
    for (int c = 0; c < 4; ++c) colour.float32[c] = static_cast<float>((rgba >> (8 * c)) & 0xff) / 255.0f;
    const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdClearColorImage(gpu->commands, gpu->backBuffer.image, VK_IMAGE_LAYOUT_GENERAL, &colour, 1, &range);
    return GpuSubmitAndWait(gpu, VK_NULL_HANDLE, 0, VK_NULL_HANDLE, error);
}

// Copies the back buffer to host memory through a mapped buffer. The destination must have room
// for width * height * 4 bytes. It is written at the very end, so a failed call leaves it as it
// was.
bool GpuReadBack(Gpu* gpu, uint8_t* rgba, std::string& error) {
    std::lock_guard<std::mutex> lock(gpu->commandsInUse);
    // Four bytes per pixel, so 1920x1080 takes 8,294,400 bytes. The cast comes first so that the
    // product is formed in 64 bits.
    const VkDeviceSize bytes = static_cast<VkDeviceSize>(gpu->width) * gpu->height * 4;
    // Made at the first read-back and kept until GpuDestroy, so a host that does not read back
    // pays nothing for it. The size can stay fixed because it follows the back buffer's.
    if (!gpu->readBack.buffer) {
        std::string why;
        if (!MakeBuffer(gpu, bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT, gpu->readBack, why)) {
            // The test above looks at the buffer handle alone. Without this, a buffer that failed
            // halfway would be taken for a finished one at the next call.
            FreeBuffer(gpu, gpu->readBack);
            return error = "read-back buffer: " + why, false;
        }
    }
    if (!GpuBeginCommands(gpu, error)) return false;
    // The row length and image height stay 0, which means tightly packed rows, so the mapped bytes
    // can be copied out in one piece.
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {static_cast<uint32_t>(gpu->width), static_cast<uint32_t>(gpu->height), 1};
    vkCmdCopyImageToBuffer(gpu->commands, gpu->backBuffer.image, VK_IMAGE_LAYOUT_GENERAL, gpu->readBack.buffer, 1,
                           &region);
    // FullBarrier does not cover reads by the host, and waiting for the fence does not by itself
    // make the copied bytes visible to it. This barrier does, and it must come after the copy.
    VkMemoryBarrier toHost{};
    toHost.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
    toHost.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    toHost.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    vkCmdPipelineBarrier(gpu->commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &toHost, 0,
                         nullptr, 0, nullptr);
    if (!GpuSubmitAndWait(gpu, VK_NULL_HANDLE, 0, VK_NULL_HANDLE, error)) return false;
    std::memcpy(rgba, gpu->readBack.mapped, static_cast<size_t>(bytes));
    return true;
}
