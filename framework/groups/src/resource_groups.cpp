// The resources group (closing what a page holds by id) and the image group, whose images
// live in the same table.
#include "table_group.h"
#include "velmo/framework/groups.h"
#include "velmo/framework/groups/image.h"

namespace velmo::framework::groups {
namespace {

using nlohmann::json;

// A failed image becomes an error under the command's name and adds nothing to the table. On
// success the image moves into shared ownership, and the reply is the id that the table gave it.
Result<json> add_image(ResourceTable& table, Result<Image> image, const Call& call) {
  if (!image) return command_error(call, image.error().message);
  return json(table.add(std::make_shared<Image>(std::move(image).value())));
}

// The shared pointer that comes back keeps the image alive until the body has built its reply,
// whatever happens to the table's own share.
Result<std::shared_ptr<Image>> image_arg(const ResourceTable& table, const Call& call) {
  auto rid = arg_u64(call, "rid");
  if (!rid) return rid.error();
  auto image = table.get<Image>(*rid);
  if (!image) return command_error(call, "no image with id " + std::to_string(*rid));
  return image;
}

}  // namespace

std::unique_ptr<CommandGroup> make_resources_group(std::shared_ptr<ResourceTable> resources) {
  std::map<std::string, Body, std::less<>> bodies;
  // Each body captures its own share of the table, so the table lives at least as long as the
  // group that uses it.
  bodies["close"] = [resources](Call& call) -> Result<json> {
    auto rid = arg_u64(call, "rid");
    if (!rid) return rid.error();
    if (!resources->close(*rid)) return command_error(call, "no resource with id " + std::to_string(*rid));
    return json(nullptr);
  };
  return std::make_unique<TableGroup>("resources", std::move(bodies));
}

std::unique_ptr<CommandGroup> make_image_group(std::shared_ptr<ResourceTable> resources) {
  std::map<std::string, Body, std::less<>> bodies;
  bodies["new"] = [resources](Call& call) -> Result<json> {
    auto rgba = arg_bytes(call, "rgba");
    if (!rgba) return rgba.error();
    auto width = arg_u64(call, "width");
    if (!width) return width.error();
    auto height = arg_u64(call, "height");
    if (!height) return height.error();
    // The check must come before the casts below: a width of 4294967296 would turn into 0 when cut
    // to 32 bits and no longer match the pixels.
    if (*width > UINT32_MAX || *height > UINT32_MAX) return command_error(call, "image too large");
    return add_image(*resources,
                     image_from_rgba(std::move(rgba).value(), static_cast<std::uint32_t>(*width),
                                     static_cast<std::uint32_t>(*height)),
                     call);
  };
  bodies["from_bytes"] = [resources](Call& call) -> Result<json> {
    // A raw byte payload is taken whole here, whatever the key, so a page can send the encoded
    // image without wrapping it in an object.
    auto bytes = arg_bytes(call, "bytes");
    if (!bytes) return bytes.error();
    return add_image(*resources, image_from_bytes(*bytes), call);
  };
  bodies["from_path"] = [resources](Call& call) -> Result<json> {
    auto path = arg_required_text(call, "path");
    if (!path) return path.error();
    return add_image(*resources, image_from_path(*path), call);
  };
  bodies["rgba"] = [resources](Call& call) -> Result<json> {
    auto image = image_arg(*resources, call);
    if (!image) return image.error();
    // The pixels are copied into the reply; the image stays in the table until its id is closed.
    return json((*image)->rgba);
  };
  bodies["size"] = [resources](Call& call) -> Result<json> {
    auto image = image_arg(*resources, call);
    if (!image) return image.error();
    return json{{"width", (*image)->width}, {"height", (*image)->height}};
  };
  return std::make_unique<TableGroup>("image", std::move(bodies));
}

}  // namespace velmo::framework::groups
