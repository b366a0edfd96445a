// What a process holds in the X server, as the X-Resource extension tells another client: its
// connections, their pixmaps and the bytes of those pixmaps.
//   x_resources PID   prints "clients N pixmaps N bytes N"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <xcb/res.h>
#include <xcb/xcb.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: x_resources PID\n");
    return 2;
  }
  const auto pid = static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10));
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c) != 0) {
    std::fprintf(stderr, "x_resources: cannot open the display\n");
    return 1;
  }
  const char name[] = "PIXMAP";
  auto* pixmapAtom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof name - 1, name), nullptr);
  // Client 0 asks for every client's process id.
  const xcb_res_client_id_spec_t every{0, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
  auto* ids = xcb_res_query_client_ids_reply(c, xcb_res_query_client_ids(c, 1, &every), nullptr);
  if (ids == nullptr || pixmapAtom == nullptr) {
    std::fprintf(stderr, "x_resources: the server does not answer X-Resource's QueryClientIds\n");
    return 1;
  }
  long clients = 0;
  long pixmaps = 0;
  unsigned long long bytes = 0;
  for (auto it = xcb_res_query_client_ids_ids_iterator(ids); it.rem > 0; xcb_res_client_id_value_next(&it)) {
    if (xcb_res_client_id_value_value_length(it.data) < 1 || *xcb_res_client_id_value_value(it.data) != pid) continue;
    const auto [id, length] = *it.data;  // which client, and the length of its value, the process id
    const uint32_t client = id.client;
    ++clients;
    auto* resources = xcb_res_query_client_resources_reply(c, xcb_res_query_client_resources(c, client), nullptr);
    for (auto t = xcb_res_query_client_resources_types_iterator(resources); resources != nullptr && t.rem > 0;
         xcb_res_type_next(&t)) {
      if (t.data->resource_type == pixmapAtom->atom) pixmaps += t.data->count;
    }
    std::free(resources);
    auto* size = xcb_res_query_client_pixmap_bytes_reply(c, xcb_res_query_client_pixmap_bytes(c, client), nullptr);
    if (size != nullptr) bytes += (static_cast<unsigned long long>(size->bytes_overflow) << 32) + size->bytes;
    std::free(size);
  }
  std::printf("clients %ld pixmaps %ld bytes %llu\n", clients, pixmaps, bytes);
  std::free(ids);
  std::free(pixmapAtom);
  xcb_disconnect(c);
  return 0;
}
