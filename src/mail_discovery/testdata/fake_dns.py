# A DNS server of the tests on a loopback UDP port, answering from a zone
# file with Debian's python3-dnslib. Prints its port, then serves until the
# test that started it ends.
#   python3 fake_dns.py ZONE_FILE
import os, sys, threading

sys.dont_write_bytecode = True
sys.path.append("/usr/lib/python3/dist-packages")  # Debian's dnslib, also for a python3 of another installation
from dnslib.server import DNSLogger, DNSServer
from dnslib.zoneresolver import ZoneResolver

with open(sys.argv[1]) as zone:
    resolver = ZoneResolver(zone.read(), glob=False)
server = DNSServer(resolver, port=0, address="127.0.0.1", logger=DNSLogger(logf=lambda *args: None))
server.start_thread()
os.write(1, b"%d\n" % server.server.server_address[1])
parent = os.getppid()
while os.getppid() == parent:
    threading.Event().wait(0.5)
os._exit(0)
