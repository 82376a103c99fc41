// placeholder until the module lands
namespace tidewren {}
