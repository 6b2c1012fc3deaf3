/* Singly linked lists of key/value nodes taken from the heap. */
#include "kit.h"

/* Keeps lists by their head pointer: push and pop return the new head, which the caller must
   store. A push that gets no memory returns the old head unchanged. */
struct node *list_push(struct node *head, int key, int value) {
    struct node *n = heap_alloc(sizeof *n);
    if (!n) return head;
    n->next = head;
    n->key = key;
    n->value = value;
    return n;
}

struct node *list_pop(struct node *head) {
    struct node *next;
    if (!head) return 0;
    /* Read before the node is freed, because heap_free reuses its first word as a link. */
    next = head->next;
    head->next = 0;
    heap_free(head);
    return next;
}

int list_length(const struct node *head) {
    int count = 0;
    while (head) {
        count++;
        head = head->next;
        /* Ends the walk on a list that loops back on itself. */
        if (count > 100000) return -1;
    }
    return count;
}

struct node *list_find(struct node *head, int key) {
    for (; head; head = head->next)
        if (head->key == key) return head;
    return 0;
}
