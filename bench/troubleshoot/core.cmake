# The port-69 owner scan against `ss -uanp` doing the same work (socket table plus owners).
add_executable(bench_port_owners PortOwnersBench.cpp)
target_link_libraries(bench_port_owners PRIVATE bwr_troubleshoot benchmark::benchmark)
