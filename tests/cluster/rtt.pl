#!/usr/bin/perl
# The round trip of a TCP connection, for the cluster test's report: one
# end echoes bytes (serve ADDRESS:PORT, for one connection), the other
# sends N single bytes, one after another's echo, and prints the mean
# round trip ("0.123 ms").
use strict;
use warnings;
use IO::Socket::INET;
use Socket qw(IPPROTO_TCP TCP_NODELAY);
use Time::HiRes qw(time);
my ($mode, $address, $count) = @ARGV;
die "usage: rtt.pl serve|measure ADDRESS:PORT [N]\n" unless $mode && $address;
if ($mode eq 'serve') {
    my $server = IO::Socket::INET->new(LocalAddr => $address, Listen => 1, ReuseAddr => 1) or die "$address: $!\n";
    my $peer = $server->accept or die "accept: $!\n";
    setsockopt($peer, IPPROTO_TCP, TCP_NODELAY, 1);
    while (sysread($peer, my $byte, 1)) { syswrite($peer, $byte) }
    exit 0;
}
my $peer;
for (1 .. 50) { $peer = IO::Socket::INET->new(PeerAddr => $address) and last; select(undef, undef, undef, 0.1) }
die "$address: $!\n" unless $peer;
setsockopt($peer, IPPROTO_TCP, TCP_NODELAY, 1);
$count ||= 200;
my $start = time;
for (1 .. $count) { syswrite($peer, 'x') == 1 && sysread($peer, my $byte, 1) == 1 or die "the connection ended\n" }
printf "%.3f ms\n", (time - $start) / $count * 1000;
