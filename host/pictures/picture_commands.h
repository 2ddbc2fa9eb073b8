#pragma once
// Registers `copy_picture` and `get_all_pictures`, synchronous commands of the router.
namespace pivoine {

class Router;

void register_picture_commands(Router& router);

}  // namespace pivoine
