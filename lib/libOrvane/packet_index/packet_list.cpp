/*
 * packet_list.cpp - release of a packet list built by the packet index.
 */
#include "Orvane.h"

void Orvane::freePackets(pktInfo* list) {
    while (list != nullptr) {
        pktInfo* next = list->next;
        delete list;
        list = next;
    }
}
